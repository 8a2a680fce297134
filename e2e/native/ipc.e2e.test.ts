import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freshEnv, MIVO_BIN, requireDisplay } from './harness';
import { Driver, type Session } from './webdriver';
import { requestClose, until, windowsNamed } from './x11';

// Runs a bridge call in the current page and returns {ok} or {err}.
const INVOKE = `
  const [cmd, args, headers, done] = arguments;
  const body = args && args.__bytes ? new Uint8Array(args.__bytes) : args;
  window.__MIVO_BRIDGE__.invoke(cmd, body, { headers }).then(
    (v) => done({ ok: v instanceof Uint8Array ? { bytes: Array.from(v) } : v }),
    (e) => done({ err: e, type: typeof e }));`;

describe('page ↔ native bridge in the real executable', () => {
  let driver: Driver;
  let session: Session;
  let main: string;
  let mini: string;
  let foreign: Server;
  let foreignHits = 0;

  const invoke = (cmd: string, args?: unknown, headers: Record<string, string> = {}) =>
    session.executeAsync<{ ok?: unknown; err?: unknown; type?: string }>(INVOKE, [cmd, args ?? {}, headers]);

  beforeAll(async () => {
    requireDisplay();
    foreign = createServer((_req, res) => {
      foreignHits++;
      res.writeHead(200, { 'content-type': 'text/html' }).end('<p id="foreign">foreign</p>');
    });
    await new Promise<void>((r) => foreign.listen(0, '127.0.0.1', r));
    const env = freshEnv();
    driver = await Driver.start(env);
    session = await driver.session(MIVO_BIN);
    main = await session.handleWhere((u) => u === 'app://localhost/index.html');
    mini = await session.handleWhere((u) => u === 'app://localhost/#/mini');
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    foreign?.close();
  });

  it('each answer kind round-trips', async () => {
    await session.switchTo(main);
    expect(await session.execute('return window.__MIVO_BRIDGE__.windowLabel')).toBe('main');
    expect(await invoke('plugin:app|name')).toEqual({ ok: 'Mivo' });
    expect(await invoke('set_mini_pos', { pos: 'top' })).toEqual({ ok: null });
    expect(await invoke('plugin:window|get_all_windows')).toEqual({ ok: ['main', 'mini'] });
    const mem = await invoke('process_memory_mb');
    expect(typeof mem.ok).toBe('number');
    expect(mem.ok as number).toBeGreaterThan(0);
  });

  it('rejections arrive as plain strings', async () => {
    await session.switchTo(main);
    expect(await invoke('set_mini_pos ', { pos: 'top' })).toEqual({ err: '没有这个命令: set_mini_pos ', type: 'string' });
    const bad = await invoke('set_tray_care', { count: -1 });
    expect(bad.type).toBe('string');
    expect(String(bad.err)).toContain('count');
    expect(await invoke('plugin:process|exit')).toMatchObject({ type: 'string' });
    expect(await invoke('attachment_write', { x: 1 }, { 'x-id': 'a1' })).toEqual({
      err: '附件要按原始字节传,不许走 JSON',
      type: 'string',
    });
    expect(await invoke('attachment_write', { __bytes: [1, 2, 3] })).toEqual({ err: '缺少 x-id 请求头', type: 'string' });
  });

  it('a stored document comes back as its text, or parsed by the engine when asked; text that is no JSON fails the parsed read', async () => {
    await session.switchTo(main);
    const read = (key: string, parseText: boolean) =>
      session.executeAsync<{ ok?: unknown; err?: string; type?: string }>(
        `const [key, parseText, done] = arguments;
        const B = window.__MIVO_BRIDGE__;
        B.invoke('plugin:sql|load', { db: 'sqlite:mivo.db' })
          .then((db) => B.invoke('plugin:sql|kv_get', { db, key }, { parseText }))
          .then((v) => done({ ok: v }), (e) => done({ err: String(e), type: typeof e }));`,
        [key, parseText],
      );
    const store = (key: string, text: string) => invoke('plugin:sql|kv_set', { __bytes: Array.from(new TextEncoder().encode(text)) }, { 'x-key': encodeURIComponent(key) });
    expect(await store('probe:doc', '{"title":"交周报","n":[1,2]}')).toEqual({ ok: null });
    expect(await store('probe:bad', '{"title":"交周')).toEqual({ ok: null });
    expect(await read('probe:doc', false)).toEqual({ ok: '{"title":"交周报","n":[1,2]}' });
    expect(await read('probe:doc', true)).toEqual({ ok: { title: '交周报', n: [1, 2] } });
    expect(await read('probe:none', true)).toEqual({ ok: null });
    expect(await read('probe:bad', true)).toMatchObject({ type: 'object', err: expect.stringContaining('SyntaxError') });
  });

  it('an event emitted in one window reaches the other, hidden or not, and back', async () => {
    await session.switchTo(mini);
    expect(await session.execute('return window.__MIVO_BRIDGE__.windowLabel')).toBe('mini');
    await session.execute(`window.__got = []; window.__MIVO_BRIDGE__.listen('test://ping', (p) => window.__got.push(p));`);
    await session.switchTo(main);
    await session.execute(`window.__got = []; window.__MIVO_BRIDGE__.listen('test://pong', (p) => window.__got.push(p));`);
    await session.executeAsync(`const done = arguments[0]; window.__MIVO_BRIDGE__.emit('test://ping', { n: 1, text: '</script>"\\'' }).then(done);`);
    await session.switchTo(mini);
    expect(await session.waitFor<unknown[]>('return window.__got', (v) => v.length > 0)).toEqual([{ n: 1, text: '</script>"\'' }]);
    await session.executeAsync(`const done = arguments[0]; window.__MIVO_BRIDGE__.emit('test://pong', 'back').then(done);`);
    await session.switchTo(main);
    expect(await session.waitFor<unknown[]>('return window.__got', (v) => v.length > 0)).toEqual(['back']);
  });

  it('the mini bar shows through the window service and hides on a close request', async () => {
    await session.switchTo(main);
    await session.switchTo(mini);
    await session.execute('window.__miniKept = "yes"');
    await session.switchTo(main);
    expect(await invoke('plugin:window|show', { label: 'mini' })).toEqual({ ok: null });
    await until(() => windowsNamed('Mivo 迷你条', true).length === 1, 10_000, 'mini to show');
    requestClose('Mivo 迷你条');
    await until(() => windowsNamed('Mivo 迷你条', true).length === 0, 10_000, 'mini to hide');
    expect(windowsNamed('Mivo', true).length).toBe(1);
    expect(await invoke('plugin:window|is_visible', { label: 'mini' })).toEqual({ ok: false });
    await session.switchTo(mini);
    expect(await session.execute('return window.__miniKept')).toBe('yes');
  });

  it('a foreign page never loads in our view, so it never reaches the bridge', async () => {
    await session.switchTo(main);
    const port = (foreign.address() as { port: number }).port;
    await session.execute(`location.href = 'http://127.0.0.1:${port}/'`);
    await new Promise((r) => setTimeout(r, 1000));
    expect(await session.url()).toBe('app://localhost/index.html');
    expect(await session.execute('return !!document.getElementById("foreign")')).toBe(false);
    expect(foreignHits).toBe(0);
  });
});

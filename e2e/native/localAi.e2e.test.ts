import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freshEnv, MIVO_BIN, requireDisplay } from './harness';
import { Driver, freePort, type Session } from './webdriver';

// The offline model end to end in the real executable: the runtime archive and the model come from a
// download host on the loopback interface, the stand-in program plays the model server, and the page
// installs, watches the progress, starts the server and chats with it using the key of that start.
const STANDIN = resolve(process.env.MIVO_FAKE_LLAMA_SERVER ?? 'build/mivo-fake-llama-server');
const REPLY = '本机模型在这儿:明天九点开会,记得带电脑。';

function sha256(data: Buffer): string {
  return createHash('sha256').update(data).digest('hex');
}

function makeRuntimeZip(dir: string): Buffer {
  const out = join(dir, 'runtime.zip');
  const script = `
import sys, zipfile
out, server = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo('llama-b1/bin/llama-server')
    info.create_system = 3
    info.external_attr = 0o100755 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, open(server, 'rb').read())
    z.writestr('llama-b1/bin/libggml.so', b'not really a library')
    z.writestr('llama-b1/bin/libggml-rpc.so', b'left out')
    z.writestr('llama-b1/LICENSE', b'text')
`;
  execFileSync('/usr/bin/python3', ['-c', script, out, STANDIN]);
  return readFileSync(out);
}

interface Host {
  server: Server;
  url: (path: string) => string;
  requests: { path: string; range: string | undefined }[];
  cutNextModel: boolean;
}

// Serves with ranges, slowly enough that the page shows the download as it goes.
async function startHost(files: Record<string, Buffer>): Promise<Host> {
  const host = { requests: [], cutNextModel: false } as unknown as Host;
  host.server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const path = req.url ?? '';
    host.requests.push({ path, range: req.headers.range });
    const body = files[path];
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    let from = 0;
    const m = /^bytes=(\d+)-$/.exec(req.headers.range ?? '');
    if (m) {
      from = Number(m[1]);
      if (from >= body.length) {
        res.writeHead(416, { 'content-range': `bytes */${body.length}` }).end();
        return;
      }
      res.writeHead(206, {
        'content-length': body.length - from,
        'content-range': `bytes ${from}-${body.length - 1}/${body.length}`,
      });
    } else {
      res.writeHead(200, { 'content-length': body.length });
    }
    const cut = path === '/model.gguf' && host.cutNextModel;
    if (cut) host.cutNextModel = false;
    const end = cut ? Math.floor(body.length / 2) : body.length;
    let at = from;
    const step = () => {
      if (at >= end) {
        if (cut) res.destroy();
        else res.end();
        return;
      }
      const next = Math.min(end, at + 64 * 1024);
      res.write(body.subarray(at, next));
      at = next;
      setTimeout(step, 40);
    };
    step();
  });
  await new Promise<void>((r) => host.server.listen(0, '127.0.0.1', r));
  const address = host.server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  host.url = (p) => `http://127.0.0.1:${port}${p}`;
  return host;
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Long enough for a busy machine: the program's end waits for its windows' writes (at most 10 s).
async function until(ok: () => boolean, ms = 40_000): Promise<boolean> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (ok()) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return ok();
}

const INVOKE = `
  const [cmd, done] = arguments;
  window.__MIVO_BRIDGE__.invoke(cmd, {}).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`;

const CHAT = `
  const [key, done] = arguments;
  const base = window.__mivoAutomation.localAi.baseUrl();
  const ask = (headers) => fetch(base + '/v1/chat/completions', {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...headers },
    body: JSON.stringify({ stream: true, messages: [{ role: 'user', content: '明天几点开会?' }] }),
  });
  (async () => {
    const refused = await ask({});
    const res = await ask({ Authorization: 'Bearer ' + key });
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let raw = '';
    for (;;) {
      const { value, done: end } = await reader.read();
      if (end) break;
      raw += decoder.decode(value, { stream: true });
    }
    let text = '';
    for (const line of raw.split('\\n')) {
      if (!line.startsWith('data: ') || line === 'data: [DONE]') continue;
      text += JSON.parse(line.slice(6)).choices[0].delta.content ?? '';
    }
    done({ refused: refused.status, status: res.status, text, sawDone: raw.includes('data: [DONE]') });
  })().catch((e) => done({ error: String(e) }));`;

describe('the offline model in the real executable', () => {
  let driver: Driver;
  let session: Session;
  let host: Host;
  let dir: string;
  let logPath: string;
  let port: number;

  const standinLog = () =>
    existsSync(logPath)
      ? readFileSync(logPath, 'utf8')
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l) as { event: string; pid?: number; path?: string; authorization?: string })
      : [];
  const invoke = (cmd: string) => session.executeAsync<{ ok?: unknown; err?: string }>(INVOKE, [cmd]);

  beforeAll(async () => {
    requireDisplay();
    dir = mkdtempSync(join(tmpdir(), 'mivo-localai-e2e-'));
    logPath = join(dir, 'standin.log');
    const archive = makeRuntimeZip(dir);
    // The stand-in reads its behaviour from the "model"; the padding makes the download take a while.
    const model = Buffer.from(JSON.stringify({ healthy_after: 2, reply: REPLY, log: logPath }) + ' '.repeat(2_500_000));
    writeFileSync(join(dir, 'model.gguf'), model);
    host = await startHost({ '/runtime.zip': archive, '/model.gguf': model });
    port = await freePort();
    const env = {
      ...freshEnv(),
      MIVO_LOCAL_AI_RUNTIME_URL: host.url('/runtime.zip'),
      MIVO_LOCAL_AI_RUNTIME_SHA256: sha256(archive),
      MIVO_LOCAL_AI_MODEL_URL: host.url('/model.gguf'),
      MIVO_LOCAL_AI_MODEL_SHA256: sha256(model),
      MIVO_LOCAL_AI_MODEL_SIZE: String(model.length),
      MIVO_LOCAL_AI_PORT: String(port),
    };
    driver = await Driver.start(env);
    session = await driver.session(MIVO_BIN);
    const main = await session.handleWhere((u) => u === 'app://localhost/index.html');
    await session.switchTo(main);
    await session.waitFor<boolean>('return !!window.__mivoAutomation', (v) => v);
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    host?.server.close();
  });

  it('installs from the download host with the progress in the page, resuming after a cut', async () => {
    expect(await invoke('local_ai_status')).toEqual({
      ok: { runtime_ready: false, model_ready: false, running: false, base_url: `http://127.0.0.1:${port}`, downloadable: true },
    });
    await session.execute(`window.__progress = []; window.__MIVO_BRIDGE__.listen('mivo://local-ai-progress', (p) => window.__progress.push(p));`);
    await session.execute(`document.querySelector('button[aria-label="设置"]').click()`);
    await session.waitFor<boolean>(`return !!document.querySelector('[data-section="ai"]')`, (v) => v);
    await session.execute(`document.querySelector('[data-section="ai"]').click()`);
    await session.waitFor<boolean>(`return !!document.querySelector('[data-testid="local-ai-install"]')`, (v) => v);

    // The first model download is cut half-way: the failure names the reason, and what came stays.
    host.cutNextModel = true;
    await session.execute(`document.querySelector('[data-testid="local-ai-install"]').click()`);
    const seen = await session.waitFor<string>(
      `const p = document.querySelector('[data-testid="local-ai-pct"]'); return p ? p.textContent : ''`,
      (v) => /^\d+%$/.test(v),
      20_000,
    );
    expect(Number.parseInt(seen, 10)).toBeLessThanOrEqual(100);
    const failed = await session.waitFor<string>(`return document.body.innerText`, (t) => t.includes('离线组件下载失败:'), 30_000);
    expect(failed).toContain('下载中断: ');
    expect(failed).toContain('(已下载的部分会保留,重试可续传)');
    await session.waitFor<boolean>(`return !!document.querySelector('[data-testid="local-ai-install"]')`, (v) => v);

    await session.execute(`document.querySelector('[data-testid="local-ai-install"]').click()`);
    await session.waitFor<string>(
      `return document.querySelector('[data-testid="local-ai-card"]').dataset.ready`,
      (v) => v === '1',
      60_000,
    );
    expect(await session.execute<string>('return document.body.innerText')).toContain('离线 AI 组件已就绪,断网也能聊了');
    const modelRequests = host.requests.filter((r) => r.path === '/model.gguf');
    expect(modelRequests).toHaveLength(2);
    expect(modelRequests[1].range).toMatch(/^bytes=[1-9]\d*-$/);

    const progress = await session.execute<{ stage: string; percent: number }[]>('return window.__progress');
    expect(progress.some((p) => p.stage === 'runtime')).toBe(true);
    expect(progress.filter((p) => p.stage === 'model').length).toBeGreaterThan(3);
    expect(progress.every((p) => p.percent >= 0 && p.percent <= 100)).toBe(true);
    expect(progress.at(-1)).toEqual({ stage: 'done', percent: 100 });
    expect(await invoke('local_ai_status')).toMatchObject({ ok: { runtime_ready: true, model_ready: true, running: false } });
  });

  it('starts the server, and a private chat is answered by it with the key of this start', async () => {
    const base = await session.executeAsync<string | null>(
      `const done = arguments[0]; window.__mivoAutomation.localAi.start().then(done, () => done('failed'));`,
    );
    expect(base).toBe(`http://127.0.0.1:${port}`);
    const key = await session.execute<string>('return window.__mivoAutomation.localAi.apiKey()');
    expect(key).toMatch(/^[0-9a-f]{64}$/);
    const chat = await session.executeAsync<{ refused: number; status: number; text: string; sawDone: boolean }>(CHAT, [key]);
    expect(chat).toEqual({ refused: 401, status: 200, text: REPLY, sawDone: true });
    const log = standinLog();
    expect(log.filter((e) => e.event === 'start')).toHaveLength(1);
    expect(log.some((e) => e.path === '/v1/chat/completions' && e.authorization === `Bearer ${key}`)).toBe(true);
    expect(await invoke('local_ai_status')).toMatchObject({ ok: { running: true } });
  });

  it('stops, and the server does not outlive the program', async () => {
    const first = standinLog().find((e) => e.event === 'start')!.pid!;
    expect(await invoke('local_ai_stop')).toEqual({ ok: null });
    expect(await until(() => !alive(first))).toBe(true);
    expect(await invoke('local_ai_status')).toMatchObject({ ok: { running: false } });

    // Started again, then the program ends: its server ends with it.
    const again = await session.executeAsync<string | null>(
      `const done = arguments[0]; window.__mivoAutomation.localAi.start().then(done, () => done('failed'));`,
    );
    expect(again).toBe(`http://127.0.0.1:${port}`);
    const second = standinLog().filter((e) => e.event === 'start').at(-1)!.pid!;
    expect(second).not.toBe(first);
    expect(alive(second)).toBe(true);
    await session.close();
    driver.stop();
    expect(await until(() => !alive(second))).toBe(true);
  });
});

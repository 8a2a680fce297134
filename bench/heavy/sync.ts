// Signed in over tools/fake-cloud: a flush with nothing changed, one with one change, and a pull of
// 1,000 changes another device made, for both profiles. The cloud's address is fixed when the front
// end is built, so a copy of the program is built whose front end talks to the fake on a fixed port
// (build/mivo-cloud; the embedding step and the link only, the rest of build/ is reused).
import { execFileSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startDesktopBus } from '../../e2e/native/desktopBus';
import { Driver, type Session } from '../../e2e/native/webdriver';
import { Client } from '../../tools/fake-cloud/harness';
import { start, type FakeCloud } from '../../tools/fake-cloud/server.mjs';
import { PREFS_KEY } from '../../web/shell/prefs/prefs';
import type { Profile } from './profile';
import { writeProfile } from './writeDb';

export type SyncFigures = Record<string, number>;

const PORT = Number(process.env.BENCH_CLOUD_PORT ?? 47291);
const ROOT = resolve('.');
const CLOUD_BIN = join(ROOT, 'build/mivo-cloud');
const PULLED = 1000;
const FIRST_SYNC_MS = 1_200_000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * The program with a front end built for the fake's address; rebuilt when the port changes or the
 * program was built again since (a copy of older code would measure that code).
 */
function cloudBinary(): string {
  const stamp = `${CLOUD_BIN}.port`;
  const built = () => `${PORT} ${statSync(join(ROOT, 'build/mivo')).mtimeMs}`;
  if (existsSync(CLOUD_BIN) && existsSync(stamp) && readFileSync(stamp, 'utf8') === built()) return CLOUD_BIN;
  const dist = join(ROOT, 'build/bench-cloud-dist');
  const run = (cmd: string, args: string[], env: NodeJS.ProcessEnv = {}) => execFileSync(cmd, args, { cwd: ROOT, env: { ...process.env, ...env }, stdio: 'inherit' });
  run(process.execPath, [join(ROOT, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn', '--outDir', dist], { MIVO_CLOUD_BASE: `http://127.0.0.1:${PORT}` });
  const reconfigure = (dir: string) => run('cmake', ['-S', '.', '-B', 'build', `-DMIVO_DIST_DIR=${dir}`], {});
  try {
    reconfigure(dist);
    run('cmake', ['--build', 'build', '--parallel', '3', '--target', 'mivo']);
    copyFileSync(join(ROOT, 'build/mivo'), CLOUD_BIN);
  } finally {
    reconfigure(join(ROOT, 'dist'));
    run('cmake', ['--build', 'build', '--parallel', '3', '--target', 'mivo']);
  }
  writeFileSync(stamp, built());
  return CLOUD_BIN;
}

// Signed in and nothing waiting: "connected" until the first push went out, "ok" after.
const SETTLED = ['ok', 'connected'];
const display = `return document.querySelector('[data-testid="rail-sync"]')?.getAttribute('data-sync-display') ?? ''`;

async function waitDisplay(s: Session, want: (d: string) => boolean, timeoutMs: number, what: string): Promise<string> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const d = await s.execute<string>(display).catch(() => '');
    if (want(d)) return d;
    if (Date.now() > end) throw new Error(`${what}: the sync button still shows "${d}"`);
    await sleep(200);
  }
}

/**
 * Waits until the sync has settled (a flush already running finishes first), runs `before` in the
 * page and presses the rail's sync button; answers the milliseconds until the button shows a settled
 * state again after having been busy and `until` holds, and the longest gap between two frames
 * meanwhile (how long the page was held).
 */
async function flush(s: Session, before = '', until = 'true'): Promise<{ ms: number; heldMs: number; trace: string[] }> {
  const got = await s.executeAsync<{ ms: number; heldMs: number; trace: string[] } | string>(`const done = arguments[arguments.length - 1];
    const button = document.querySelector('[data-testid="rail-sync"]');
    const shown = () => button.getAttribute('data-sync-display');
    const settled = () => ${JSON.stringify(SETTLED)}.includes(shown());
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    (async () => {
      const deadline = performance.now() + 540000;
      while (!settled()) {
        if (performance.now() > deadline) throw new Error('the sync never settled: ' + shown());
        await frame();
      }
      ${before};
      let busy = false, held = 0;
      const t0 = performance.now();
      let last = t0;
      // Every request the page makes meanwhile (the bridge's commands and the cloud's exchanges) and
      // every long gap between frames, in ms since the press, for BENCH_SYNC_TRACE.
      const trace = [];
      const at = () => (performance.now() - t0).toFixed(0);
      const plain = window.fetch;
      window.fetch = (input, init) => {
        const what = String(input).replace(/^ipc:\\/\\/localhost\\//, '').replace(/^https?:\\/\\/[^/]+/, '');
        const size = init && init.body ? (init.body.byteLength ?? init.body.length ?? 0) : 0;
        const key = init && init.headers && init.headers['x-key'] ? ' ' + decodeURIComponent(init.headers['x-key']) : '';
        const from = performance.now();
        const answer = plain(input, init);
        answer.then(() => trace.push(at() + ' ' + decodeURIComponent(what) + key + ' ' + size + ' B, ' + (performance.now() - from).toFixed(0) + ' ms'), () => {});
        return answer;
      };
      button.click();
      try {
      for (;;) {
        await frame();
        const t = performance.now();
        if (t - last > 50) trace.push(at() + ' frame gap ' + (t - last).toFixed(0) + ' ms');
        held = Math.max(held, t - last);
        last = t;
        if (shown() === 'busy') busy = true;
        if (busy && settled() && (${until})) return { ms: t - t0, heldMs: held, trace };
        if (!busy && t - t0 > 10000) throw new Error('the flush never started (the button shows ' + shown() + ')');
        if (t > deadline) throw new Error('the flush did not end: ' + shown());
      }
      } finally {
        window.fetch = plain;
      }
    })().then(done, (e) => done(String(e)));`);
  if (typeof got === 'string') throw new Error(got);
  return got;
}

/**
 * Until the first upload is over: the button settled and the account's log on the service no longer
 * growing. A flush sends at most 10,000 changes, so a heavy profile goes up in several; measured
 * while the rest was still going up, "one change" would time thousands.
 */
async function waitUploaded(s: Session, client: Client, sub: string): Promise<void> {
  let last = -1;
  let still = 0;
  const end = Date.now() + FIRST_SYNC_MS;
  while (still < 4) {
    if (Date.now() > end) throw new Error('the first upload never ended');
    await sleep(500);
    const seq = (await client.control(`sync?sub=${encodeURIComponent(sub)}`)).seq as number;
    const d = await s.execute<string>(display).catch(() => '');
    still = seq === last && SETTLED.includes(d) ? still + 1 : 0;
    last = seq;
  }
}

async function signIn(s: Session, email: string): Promise<void> {
  await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="login-screen"][data-forced="1"]')`, (v) => v, 300_000);
  await s.click('[data-testid="login-go-email"]');
  await s.type('[data-testid="login-target"]', email);
  await s.click('[data-testid="login-send"]');
  const code = await s.waitFor<string>(`return document.querySelector('[data-testid="dev-code"]')?.textContent ?? ''`, (t) => /\d{6}/.test(t), 30_000);
  await s.click('[data-testid="otp-0"]');
  await s.type('[data-testid="otp-0"]', /\d{6}/.exec(code)![0]);
  await s.waitFor<boolean>(`return !document.querySelector('[data-testid="login-screen"]') && !!document.querySelector('[data-testid="rail-sync"]')`, (v) => v, 300_000);
}

/** 1,000 new to-dos from another device of the same account, as its sync would push them. */
async function pushFromOtherDevice(client: Client, email: string): Promise<void> {
  const { accessToken } = await client.login(email);
  const at = Date.now();
  const changes = Array.from({ length: PULLED }, (_, i) => ({
    kind: 'todo',
    itemId: `d2:i${900_000 + i}`,
    fields: { title: `另一台设备的待办 ${i + 1}`, priority: 'mid', done: false, dueAt: new Date(at + (i + 1) * 3_600_000).toISOString() },
    fieldTs: { title: [at, 'd2'], priority: [at, 'd2'], done: [at, 'd2'], dueAt: [at, 'd2'] },
  }));
  for (let i = 0; i < changes.length; i += 250) {
    const answer = await client.call('/v1/sync/push', { token: accessToken, body: { device: 'd2', changes: changes.slice(i, i + 250) } });
    if (answer.status !== 200) throw new Error(`push from the other device: ${answer.status} ${JSON.stringify(answer.body)}`);
  }
}

async function runProfile(name: string, profile: Profile, fake: FakeCloud, bin: string): Promise<SyncFigures> {
  const client = new Client(fake);
  await client.control('reset', {});
  const email = `${name}.bench@example.com`;
  const kv = new Map(profile.kv);
  kv.set(PREFS_KEY, { ...(kv.get(PREFS_KEY) as object), syncEnabled: true });
  const seeded = mkdtempSync(join(tmpdir(), `mivo-bench-sync-${name}-`));
  writeProfile(seeded, { ...profile, kv });
  const desktop = await startDesktopBus(`mivo-bench-sync-${name}-`);
  cpSync(seeded, desktop.env.XDG_DATA_HOME!, { recursive: true });
  let driver: Driver | undefined;
  let session: Session | undefined;
  const f: SyncFigures = {};
  const log = (k: string, v: { ms: number; heldMs: number; trace: string[] }) => {
    f[`sync: ${k} (ms)`] = v.ms;
    f[`sync: ${k}, page held (ms)`] = v.heldMs;
    console.info(`[bench] ${name}: sync ${k} ${v.ms.toFixed(0)} ms, page held at most ${v.heldMs.toFixed(0)} ms`);
    if (process.env.BENCH_SYNC_TRACE) for (const line of v.trace) console.info(`[bench]   ${name} ${k}: ${line}`);
  };
  try {
    driver = await Driver.start(desktop.env);
    session = await driver.session(bin);
    const s = session;
    await s.handleWhere((u) => u === 'app://localhost/index.html', 120_000);
    await s.cmd('POST', '/timeouts', { script: 600_000 });
    await signIn(s, email);
    // Data from before the sign-in is brought into the account, as its owner would choose.
    const first = await waitDisplay(s, (d) => SETTLED.includes(d) || d === 'pending', FIRST_SYNC_MS, 'the first sync');
    if (first === 'pending') {
      await s.execute(`document.querySelector('[data-testid="rail-sync"]').click()`);
      await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="sync-bring"]')`, (v) => v, 60_000);
      await s.execute(`document.querySelector('[data-testid="sync-bring"]').click()`);
      await waitDisplay(s, (d) => SETTLED.includes(d), FIRST_SYNC_MS, 'the first push');
    }
    const { accessToken } = await client.login(email);
    await waitUploaded(s, client, JSON.parse(Buffer.from(accessToken.split('.')[1], 'base64url').toString()).sub);
    // One change first: until something went out the button has nothing to do ("connected").
    await sleep(3000);
    log('flush, one change', await flush(s, `window.__mivoAutomation.addDraft({ kind: 'todo', title: '同步一下 1' })`));
    await sleep(2500);
    log('flush, nothing changed', await flush(s));
    await sleep(2500);
    const before = await s.execute<number>('return window.__mivoAutomation.schedule().todos.length');
    await pushFromOtherDevice(client, email);
    // Until the last of them is in the store, as the list would show it.
    log('pull of 1,000 changes', await flush(s, '', `window.__mivoAutomation.schedule().todos.length >= ${before + PULLED}`));
  } finally {
    await driver?.closeAndReap(session).catch(() => undefined);
    desktop.stop();
  }
  return f;
}

export async function measureSync(heavy: Profile, empty: Profile): Promise<{ heavy: SyncFigures; empty: SyncFigures }> {
  const bin = cloudBinary();
  const fake = (await start({ port: PORT })) as FakeCloud;
  try {
    const e = await runProfile('empty', empty, fake, bin);
    const h = await runProfile('heavy', heavy, fake, bin);
    return { heavy: h, empty: e };
  } finally {
    await fake.close();
  }
}

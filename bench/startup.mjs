// Start-up benchmark: time from process start to the main page's load-finished, and the total PSS of
// all processes once both windows exist, for Mivo, a bare WebKitGTK shell and Chromium --app on the
// same built front end. Run through bench/run (it provides the X display). Prints the ratios.
// Then the quick paths beside the bare shell: CPU while nothing happens, the hot key to the bar's
// first painted frame (the bare shell: a signal showing its hidden window), and quitting from the
// tray to the process' end (the bare shell: a signal ending its loop).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { createReadStream } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';

const ROOT = resolve(new URL('..', import.meta.url).pathname);
const DIST = join(ROOT, 'dist');
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const SETTLE_MS = 3000;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

function serve() {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = normalize(join(DIST, path === '/' ? 'index.html' : path));
    if (!file.startsWith(DIST) || !existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

function descendants(pid) {
  const children = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

function pssKb(pids) {
  let total = 0;
  for (const p of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

function runOnce(cmd, args, env, isLoaded) {
  return new Promise((resolvePromise, reject) => {
    const t0 = Date.now();
    const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let loadedAt = 0;
    let buf = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${cmd} did not finish loading`));
    }, 30000);
    const onData = async (chunk) => {
      buf += chunk;
      if (!loadedAt && isLoaded(buf)) {
        loadedAt = Date.now();
        await new Promise((r) => setTimeout(r, SETTLE_MS));
        const pss = pssKb(descendants(child.pid));
        clearTimeout(timer);
        child.kill('SIGKILL');
        for (const pid of descendants(child.pid)) try { process.kill(pid, 'SIGKILL'); } catch {}
        resolvePromise({ ms: loadedAt - t0, pssMb: pss / 1024 });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
  });
}

async function chromiumOnce(url) {
  // Chromium reports nothing on its own; its DevTools endpoint tells when the app page has loaded.
  const port = 9300 + Math.floor(Math.random() * 500);
  const dir = mkdtempSync(join(tmpdir(), 'bench-chromium-'));
  const args = [`--app=${url}`, `--user-data-dir=${dir}`, `--remote-debugging-port=${port}`, '--no-first-run',
    '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--window-size=1500,760', '--remote-allow-origins=*', '--password-store=basic'];
  const t0 = Date.now();
  const child = spawn('/usr/bin/chromium', args, { stdio: 'ignore' });
  try {
    let loadEnd = 0;
    let lastError = '';
    while (Date.now() - t0 < 30000 && !loadEnd) {
      await new Promise((r) => setTimeout(r, 50));
      try {
        const targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
        const page = targets.find((t) => t.type === 'page' && t.url.startsWith(url));
        if (!page) continue;
        loadEnd = await new Promise((res, rej) => {
          const ws = new WebSocket(page.webSocketDebuggerUrl);
          ws.onopen = () => ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression: 'performance.timing.loadEventEnd', returnByValue: true } }));
          ws.onmessage = (m) => { ws.close(); res(JSON.parse(m.data).result?.result?.value ?? 0); };
          ws.onerror = rej;
        });
      } catch (e) {
        lastError = String(e?.message ?? e);
      }
    }
    if (!loadEnd) throw new Error(`chromium did not load (${lastError})`);
    spawn('/usr/bin/chromium', [`--app=${url}#/mini`, `--user-data-dir=${dir}`], { stdio: 'ignore' });
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    return { ms: loadEnd - t0, pssMb: pssKb(descendants(child.pid)) / 1024 };
  } finally {
    for (const pid of descendants(child.pid).reverse()) try { process.kill(pid, 'SIGKILL'); } catch {}
  }
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function measure(name, once) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await once());
  const r = { name, ms: median(runs.map((x) => x.ms)), pssMb: median(runs.map((x) => x.pssMb)) };
  console.log(`${name.padEnd(34)} start→load ${String(r.ms).padStart(5)} ms   PSS ${r.pssMb.toFixed(1).padStart(7)} MB`);
  return r;
}

const IDLE_SETTLE_MS = 12000;
// The stock openbox configuration holds Alt+Space itself: Mivo then takes its fallback.
const HOTKEY = 'ctrl+alt+space';
const IDLE_MS = 10000;
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function ticks(pids) {
  const out = new Map();
  for (const p of pids) {
    try {
      const f = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ');
      out.set(p, Number(f[11]) + Number(f[12])); // utime and stime (fields 14 and 15)
    } catch {}
  }
  return out;
}

/** Share of one core the process and its children used over IDLE_MS with nothing happening. */
async function idleCore(pid) {
  const a = ticks(descendants(pid));
  await sleep(IDLE_MS);
  const b = ticks(descendants(pid));
  let used = 0;
  for (const [p, t] of b) used += t - (a.get(p) ?? 0);
  return used / CLK_TCK / (IDLE_MS / 1000);
}

const x = (cmd, args) => spawnSync(cmd, args, { encoding: cmd === 'xwd' ? 'buffer' : 'utf8', maxBuffer: 1 << 26 });

/** Milliseconds from t0 until the window titled `title` is mapped and shows a painted frame (not one flat colour). */
async function paintedAfter(title, t0) {
  while (Date.now() - t0 < 10000) {
    const id = x('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).stdout.trim().split('\n')[0];
    const shot = id ? x('xwd', ['-silent', '-id', id]).stdout : null;
    if (shot && shot.length > 100) {
      const height = shot.readUInt32BE(20);
      const perLine = shot.readUInt32BE(48);
      const pixels = shot.subarray(shot.length - height * perLine);
      const first = pixels.readUInt32LE(0);
      for (let i = 4; i + 4 <= pixels.length; i += 4) if (pixels.readUInt32LE(i) !== first) return Date.now() - t0;
    }
    await sleep(5);
  }
  throw new Error(`${title} did not paint`);
}

function start(cmd, args, env) {
  const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let buf = '';
  child.stdout.on('data', (c) => (buf += c));
  child.stderr.on('data', (c) => (buf += c));
  const exited = new Promise((r) => child.once('exit', () => r(Date.now())));
  const until = async (test) => {
    const t0 = Date.now();
    while (!test(buf)) {
      if (Date.now() - t0 > 30000) throw new Error(`${cmd} did not get ready`);
      await sleep(20);
    }
  };
  return { child, exited, until };
}

/** The status-notifier host of the native suites, so Mivo's tray stands and its 退出 can be clicked. */
function trayHost() {
  const host = spawn('/usr/bin/python3', [join(ROOT, 'e2e/native/fixtures/fake_sni_host.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const events = [];
  const answers = new Map();
  createInterface({ input: host.stdout }).on('line', (l) => {
    const m = JSON.parse(l);
    if (m.seq !== undefined) answers.get(m.seq)?.(m);
    else events.push(m);
  });
  let seq = 0;
  const ask = (req) => new Promise((r) => { const n = ++seq; answers.set(n, r); host.stdin.write(JSON.stringify({ ...req, seq: n }) + '\n'); });
  const waitFor = async (event) => { while (!events.some((e) => e.event === event)) await sleep(20); };
  return { ask, waitFor, stop: () => host.kill() };
}

async function mivoQuick() {
  const host = trayHost();
  await host.waitFor('ready');
  const app = start(join(ROOT, 'build/mivo'), ['--automation'], mivoEnv());
  try {
    await app.until((b) => /\[bench\] load-finished app:\/\/localhost\/#\/mini/.test(b));
    await host.waitFor('registered');
    await sleep(IDLE_SETTLE_MS);
    const idle = await idleCore(app.child.pid);
    const t0 = Date.now();
    x('xdotool', ['key', HOTKEY]);
    const bar = await paintedAfter('Mivo 迷你条', t0);
    const { items } = await host.ask({ op: 'layout' });
    const index = items.findIndex((i) => i.label === '退出');
    const q0 = Date.now();
    await host.ask({ op: 'click', index });
    const quit = (await app.exited) - q0;
    return { idle, bar, quit };
  } finally {
    for (const pid of descendants(app.child.pid).reverse()) try { process.kill(pid, 'SIGKILL'); } catch {}
    host.stop();
  }
}

async function bareQuick(url) {
  const app = start(join(ROOT, 'build/bare-shell'), ['--no-gpu', url, url + '#/mini'], BARE_ENV);
  try {
    await app.until((b) => b.includes(`load-finished ${url}#/mini`) && b.includes(`load-finished ${url} `));
    await sleep(IDLE_SETTLE_MS);
    const idle = await idleCore(app.child.pid);
    const t0 = Date.now();
    process.kill(app.child.pid, 'SIGUSR1');
    const bar = await paintedAfter('bare-shell second', t0);
    const q0 = Date.now();
    process.kill(app.child.pid, 'SIGUSR2');
    const quit = (await app.exited) - q0;
    return { idle, bar, quit };
  } finally {
    for (const pid of descendants(app.child.pid).reverse()) try { process.kill(pid, 'SIGKILL'); } catch {}
  }
}

async function measureQuick(name, once) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await once());
  const r = { idle: median(runs.map((q) => q.idle)), bar: median(runs.map((q) => q.bar)), quit: median(runs.map((q) => q.quit)) };
  console.log(`${name.padEnd(34)} idle ${(r.idle * 100).toFixed(2).padStart(5)} % of a core   first press→painted ${String(r.bar).padStart(4)} ms   quit→exit ${String(r.quit).padStart(5)} ms`);
  return r;
}

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/`;
const loaded = (buf) => /\[bench\] load-finished \S*index\.html|\[bench\] load-finished http\S*\/ /.test(buf) || /\[bench\] load-finished \S+\/\s/.test(buf);
// Under a Chinese locale GTK gives a plain WebKitGTK window its XIM module, whose native window stops
// a software-drawn view from showing new frames: the bare shell gets the module Mivo picks itself.
const BARE_ENV = { GTK_IM_MODULE: 'gtk-im-context-simple' };
const dataDir = () => mkdtempSync(join(tmpdir(), 'bench-mivo-'));
const mivoEnv = () => { const d = dataDir(); return { MIVO_BENCH: '1', XDG_DATA_HOME: join(d, 'data'), XDG_CACHE_HOME: join(d, 'cache') }; };

console.log(`runs per program: ${RUNS} (median shown); PSS ${SETTLE_MS} ms after load, all processes`);
const mivo = await measure('mivo (both windows)', () => runOnce(join(ROOT, 'build/mivo'), ['--automation'], mivoEnv(), (b) => /\[bench\] load-finished app:\/\/localhost\/index\.html/.test(b)));
const bare = await measure('bare WebKitGTK, shared, no GPU', () => runOnce(join(ROOT, 'build/bare-shell'), ['--no-gpu', url, url + '#/mini'], BARE_ENV, (b) => b.includes(`load-finished ${url} `)));
const bareDefault = await measure('bare WebKitGTK, defaults', () => runOnce(join(ROOT, 'build/bare-shell'), ['--separate', url, url + '#/mini'], BARE_ENV, (b) => b.includes(`load-finished ${url} `)));
const chrome = await measure('chromium --app (two windows)', () => chromiumOnce(url));
console.log('');
console.log(`quick paths (median of ${RUNS}; idle over ${IDLE_MS / 1000} s, ${IDLE_SETTLE_MS / 1000} s after load)`);
const mivoQ = await measureQuick('mivo: hot key, tray 退出', mivoQuick);
const bareQ = await measureQuick('bare WebKitGTK: signals', () => bareQuick(url));
server.close();

const ratio = (a, b) => (a / b).toFixed(2);
console.log('');
console.log(`mivo / bare (same settings):   time ${ratio(mivo.ms, bare.ms)}   PSS ${ratio(mivo.pssMb, bare.pssMb)}`);
console.log(`mivo / bare (defaults):        time ${ratio(mivo.ms, bareDefault.ms)}   PSS ${ratio(mivo.pssMb, bareDefault.pssMb)}`);
console.log(`mivo / chromium --app:         time ${ratio(mivo.ms, chrome.ms)}   PSS ${ratio(mivo.pssMb, chrome.pssMb)}`);

// Start-up benchmark: time from process start to the main page's load-finished, and the total PSS of
// all processes once both windows exist, for Mivo, a bare WebKitGTK shell and Chromium --app on the
// same built front end. Run through bench/run (it provides the X display). Prints the ratios.
import { spawn } from 'node:child_process';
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

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/`;
const loaded = (buf) => /\[bench\] load-finished \S*index\.html|\[bench\] load-finished http\S*\/ /.test(buf) || /\[bench\] load-finished \S+\/\s/.test(buf);
const dataDir = () => mkdtempSync(join(tmpdir(), 'bench-mivo-'));
const mivoEnv = () => { const d = dataDir(); return { MIVO_BENCH: '1', XDG_DATA_HOME: join(d, 'data'), XDG_CACHE_HOME: join(d, 'cache') }; };

console.log(`runs per program: ${RUNS} (median shown); PSS ${SETTLE_MS} ms after load, all processes`);
const mivo = await measure('mivo (both windows)', () => runOnce(join(ROOT, 'build/mivo'), ['--automation'], mivoEnv(), (b) => /\[bench\] load-finished app:\/\/localhost\/index\.html/.test(b)));
const bare = await measure('bare WebKitGTK, shared, no GPU', () => runOnce(join(ROOT, 'build/bare-shell'), ['--no-gpu', url, url + '#/mini'], {}, (b) => b.includes(`load-finished ${url} `)));
const bareDefault = await measure('bare WebKitGTK, defaults', () => runOnce(join(ROOT, 'build/bare-shell'), ['--separate', url, url + '#/mini'], {}, (b) => b.includes(`load-finished ${url} `)));
const chrome = await measure('chromium --app (two windows)', () => chromiumOnce(url));
server.close();

const ratio = (a, b) => (a / b).toFixed(2);
console.log('');
console.log(`mivo / bare (same settings):   time ${ratio(mivo.ms, bare.ms)}   PSS ${ratio(mivo.pssMb, bare.pssMb)}`);
console.log(`mivo / bare (defaults):        time ${ratio(mivo.ms, bareDefault.ms)}   PSS ${ratio(mivo.pssMb, bareDefault.pssMb)}`);
console.log(`mivo / chromium --app:         time ${ratio(mivo.ms, chrome.ms)}   PSS ${ratio(mivo.pssMb, chrome.pssMb)}`);

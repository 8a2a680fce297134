// A small W3C WebDriver client for WebKitWebDriver driving the real executable.
import { spawn, type ChildProcess } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import { createServer } from 'node:net';

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const addr = srv.address();
      srv.close(() => (typeof addr === 'object' && addr ? resolve(addr.port) : reject(new Error('no port'))));
    });
  });
}

export class WebDriverError extends Error {
  constructor(
    public readonly status: number,
    public readonly code: string,
    message: string,
  ) {
    super(`${code}: ${message}`);
  }
}

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  async cmd<T = unknown>(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined,
    });
    const json = (await res.json()) as { value: T & { error?: string; message?: string } };
    if (!res.ok) throw new WebDriverError(res.status, json.value?.error ?? 'unknown', json.value?.message ?? '');
    return json.value;
  }

  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.cmd<T>('POST', '/execute/sync', { script, args });
  }

  executeAsync<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.cmd<T>('POST', '/execute/async', { script, args });
  }

  handles(): Promise<string[]> {
    return this.cmd<string[]>('GET', '/window/handles');
  }

  switchTo(handle: string): Promise<unknown> {
    return this.cmd('POST', '/window', { handle });
  }

  title(): Promise<string> {
    return this.cmd<string>('GET', '/title');
  }

  url(): Promise<string> {
    return this.cmd<string>('GET', '/url');
  }

  /** Finds the handle whose page address satisfies the test. */
  async handleWhere(test: (url: string) => boolean, timeoutMs = 15_000): Promise<string> {
    const end = Date.now() + timeoutMs;
    let lastError: unknown;
    while (Date.now() < end) {
      for (const h of await this.handles()) {
        try {
          await this.switchTo(h);
          if (test(await this.url())) return h;
        } catch (e) {
          lastError = e; // a page still loading answers with an error; ask again
        }
      }
      await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error(`no such window (${String(lastError)})`);
  }

  /** The web element reference of the first match of a CSS selector. */
  async element(css: string): Promise<string> {
    const ref = await this.cmd<Record<string, string>>('POST', '/element', { using: 'css selector', value: css });
    return Object.values(ref)[0];
  }

  /** Clicks the element as a pointer would (scrolled into view, hit-tested by the engine). */
  async click(css: string): Promise<void> {
    await this.cmd('POST', `/element/${await this.element(css)}/click`, {});
  }

  /** Types into the element through the engine's key events (special keys as WebDriver code points). */
  async type(css: string, text: string): Promise<void> {
    await this.cmd('POST', `/element/${await this.element(css)}/value`, { text });
  }

  /** A PNG of the current window's page. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.cmd<string>('GET', '/screenshot'), 'base64');
  }

  async waitFor<T>(script: string, ok: (v: T) => boolean, timeoutMs = 10_000): Promise<T> {
    const end = Date.now() + timeoutMs;
    let last: T | undefined;
    while (Date.now() < end) {
      last = await this.execute<T>(script);
      if (ok(last)) return last;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`timed out waiting for ${script}; last value ${JSON.stringify(last)}`);
  }

  async close(): Promise<void> {
    await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' }).catch(() => {});
  }
}

export class Driver {
  private constructor(
    private readonly proc: ChildProcess,
    readonly base: string,
    private readonly env: NodeJS.ProcessEnv,
  ) {}

  static async start(env: NodeJS.ProcessEnv): Promise<Driver> {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore' });
    const base = `http://127.0.0.1:${port}`;
    const end = Date.now() + 10_000;
    while (Date.now() < end) {
      try {
        const res = await fetch(`${base}/status`);
        if (res.ok) return new Driver(proc, base, env);
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    proc.kill();
    throw new Error('WebKitWebDriver did not start');
  }

  async session(binary: string, args: string[] = []): Promise<Session> {
    // A program an earlier suite left on this display would take the new start as its second
    // instance; the run must begin alone.
    await endLeftovers(this.env.MIVO_REAL_BIN ?? binary, this.env.DISPLAY);
    const res = await fetch(`${this.base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
      }),
    });
    const json = (await res.json()) as { value: { sessionId?: string; message?: string } };
    if (!res.ok || !json.value.sessionId) throw new Error(`session failed: ${json.value.message}`);
    return new Session(this.base, json.value.sessionId);
  }

  stop(): void {
    this.proc.kill();
  }

  /** Every process the driver started and that still runs (the program, its web processes, …). */
  descendants(): number[] {
    return this.proc.pid === undefined ? [] : descendantsOf(this.proc.pid);
  }

  /**
   * Ends the session, waits until every process the driver started (the program, its web processes,
   * anything the program started) has ended, then stops the driver: the next suite on this display
   * and bus must not meet a program that is still quitting.
   */
  async closeAndStop(session: Session | undefined, timeoutMs = 30_000): Promise<void> {
    const started = this.proc.pid === undefined ? [] : descendantsOf(this.proc.pid);
    await session?.close();
    const end = Date.now() + timeoutMs;
    while (Date.now() < end && started.some(running)) await new Promise((r) => setTimeout(r, 100));
    this.stop();
    const left = started.filter(running);
    if (left.length) throw new Error(`still running ${timeoutMs / 1000} s after the session ended: ${left.join(', ')}`);
  }

  /**
   * Ends the session and the driver, then ends whatever they started that is still running (a program
   * its tray keeps alive after its window closed, say): the next suite on this display and bus must
   * meet no program of this one.
   */
  async closeAndReap(session: Session | undefined, graceMs = 5_000): Promise<void> {
    const started = this.proc.pid === undefined ? [] : descendantsOf(this.proc.pid);
    await session?.close().catch(() => undefined);
    await allEnded(started, graceMs);
    this.stop();
    await endProcesses(started);
  }
}

/** Terminates the processes still running, then kills what ignores that; fails if any remain. */
async function endProcesses(pids: number[]): Promise<void> {
  for (const signal of ['SIGTERM', 'SIGKILL'] as const) {
    if (await allEnded(pids, signal === 'SIGTERM' ? 0 : 10_000)) return;
    for (const pid of pids.filter(running)) {
      try {
        process.kill(pid, signal);
      } catch {
        // Already gone.
      }
    }
  }
  if (!(await allEnded(pids, 10_000))) throw new Error(`could not end ${pids.filter(running).join(', ')}`);
}

/** Ends the running copies of the program on the display (by their executable and DISPLAY). */
async function endLeftovers(binary: string, display: string | undefined): Promise<void> {
  let target: string;
  try {
    target = realpathSync(binary);
  } catch {
    return;
  }
  const onDisplay = (pid: number) => {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== target) return false;
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      return env.includes(`DISPLAY=${display ?? ''}`);
    } catch {
      return false;
    }
  };
  const left = readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => pid !== process.pid && running(pid) && onDisplay(pid));
  if (left.length) console.warn(`[e2e] ending ${left.length} program(s) an earlier suite left on ${display}: ${left.join(', ')}`);
  await endProcesses(left);
}

async function allEnded(pids: number[], timeoutMs: number): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (pids.some(running)) {
    if (Date.now() >= end) return false;
    await new Promise((r) => setTimeout(r, 100));
  }
  return true;
}

/** State and parent of a process from /proc, or null once it is gone. */
function stat(pid: number): { state: string; ppid: number } | null {
  try {
    // The name in parentheses may hold spaces: the fields start after its closing one.
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const [state, ppid] = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

/** Still running: present and not a zombie waiting to be reaped. */
const running = (pid: number): boolean => {
  const s = stat(pid);
  return s !== null && s.state !== 'Z';
};

function descendantsOf(root: number): number[] {
  const parentOf = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(Number(name));
    if (s) parentOf.set(Number(name), s.ppid);
  }
  const out: number[] = [];
  const walk = (pid: number) => {
    for (const [child, parent] of parentOf) {
      if (parent === pid) {
        out.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return out;
}

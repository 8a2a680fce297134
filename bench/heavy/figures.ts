// The heavy-profile bench: the real executable over five years of a heavy user's data (profile.ts)
// beside the same program over an empty profile, in the same run, under Xvfb with LANG=zh_CN.UTF-8.
// Prints one table: figure, heavy, empty, ratio, goal. Asserts nothing of time.
//
// Run (after scripts/setup, or the front-end and native builds):
//   bench/heavy/run                      both profiles, local figures
//   BENCH_SYNC=1 bench/heavy/run         also signed in over tools/fake-cloud (builds build/mivo-cloud,
//                                         a copy of the program whose front end talks to the fake);
//                                         BENCH_SYNC=only for the sync figures alone
//   BENCH_SEED=3 bench/heavy/run         another profile of the same size
// Frame figures are taken in the page: from the action to the first frame after the screen shows
// its result (an animation frame, then a task). "On disk" is read from mivo.db by another process.
import { cpSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { MIVO_BIN, requireDisplay } from '../../e2e/native/harness';
import { startDesktopBus, type DesktopBus } from '../../e2e/native/desktopBus';
import { Driver, type Session } from '../../e2e/native/webdriver';
import { emptyProfile, heavyProfile, type Profile } from './profile';
import { databasePath, watchDone, writeProfile } from './writeDb';
import { measureSync, type SyncFigures } from './sync';

const SEED = Number(process.env.BENCH_SEED ?? 1);
const SETTLE_MS = 3000;
const PAGE_STEPS = 4;
const SWITCH_ROUNDS = 3;
const KEYS = 10;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const median = (xs: number[]) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] : NaN);

export type Figures = Record<string, number>;

/** Total proportional set size of the program's processes, in MB. */
function pssMb(pids: number[]): number {
  let kb = 0;
  for (const p of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch {
      // Ended meanwhile.
    }
  }
  return kb / 1024;
}

// Runs ACTION, then waits (frame by frame) until READY holds, then for the next painted frame:
// answers the milliseconds since the action began.
const timed = (action: string, ready: string) => `const done = arguments[arguments.length - 1];
  (async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const t0 = performance.now();
    ${action};
    await Promise.resolve();
    while (!(${ready})) await frame();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  })().then(done, (e) => done('failed: ' + e));`;

export async function frameMs(s: Session, action: string, ready: string): Promise<number> {
  const ms = await s.executeAsync<number | string>(timed(action, ready));
  if (typeof ms !== 'number') throw new Error(`${action}: ${ms}`);
  return ms;
}

const q = (css: string) => `document.querySelector(${JSON.stringify(css)})`;
export const writersIdle = (s: Session) => s.executeAsync(`const done = arguments[0]; window.__mivoAutomation.writersIdle().then(() => done(), (e) => done(String(e)));`);

/** Starts the program over `dataHome`'s copy of the profile; resolves once the today screen is usable. */
export async function startOver(seeded: string, desktop: DesktopBus, env: NodeJS.ProcessEnv = {}, bin = MIVO_BIN) {
  cpSync(seeded, desktop.env.XDG_DATA_HOME!, { recursive: true });
  const driver = await Driver.start({ ...desktop.env, ...env });
  const t0 = Date.now();
  const s = await driver.session(bin);
  await s.handleWhere((u) => u === 'app://localhost/index.html', 120_000);
  await s.cmd('POST', '/timeouts', { script: 600_000 });
  const usable = `return !!window.__mivoAutomation && window.__mivoAutomation.schedule().hydrated && !!${q('[data-testid="calendar-day"]')}`;
  const end = Date.now() + 600_000;
  while (!(await s.execute<boolean>(usable).catch(() => false))) {
    if (Date.now() > end) throw new Error('the today screen did not come up');
    await sleep(20);
  }
  return { driver, s, startMs: Date.now() - t0 };
}

/** Ticks of today's to-dos on the day view: to the next frame, and to the row on disk. */
async function ticks(s: Session, path: string, ids: string[]): Promise<{ frame: number[]; disk: number[] }> {
  const frame: number[] = [];
  const disk: number[] = [];
  for (const id of ids) {
    const block = `[data-testid="cal-todo"][data-todo-id="${id}"]`;
    const watch = await watchDone(path, id);
    const clickedAt = Date.now();
    frame.push(await frameMs(s, `${q(block + ' .tick')}.click()`, `!${q(block)} || window.__mivoAutomation.schedule().todos.find((t) => t.id === ${JSON.stringify(id)}).done`));
    disk.push((await watch.seen) - clickedAt);
    watch.stop();
  }
  return { frame, disk };
}

/** Paging and switching the calendar: the title changes, or the view's root is there. */
async function calendar(s: Session, name: string): Promise<Figures> {
  const title = `${q('[data-testid="calendar-title"]')}.textContent + ${q('[data-testid="calendar-subtitle"]')}.textContent`;
  const page = async () => {
    const out: number[] = [];
    for (let i = 0; i < PAGE_STEPS; i++) {
      const label = i < PAGE_STEPS / 2 ? '下一个' : '上一个';
      out.push(await frameMs(s, `window.__benchBefore = ${title}; ${q(`button[aria-label="${label}"]`)}.click()`, `${title} !== window.__benchBefore`));
    }
    return median(out);
  };
  const switched: Record<string, number[]> = { week: [], month: [], day: [] };
  const to = async (mode: string) => {
    switched[mode].push(await frameMs(s, `${q(`[data-mode="${mode}"]`)}.click()`, `!!${q(`[data-testid="calendar-${mode}"]`)}`));
  };
  const f: Figures = {};
  f['day view: page'] = await page();
  await to('week');
  f['week view: page'] = await page();
  await to('month');
  f['month view: page'] = await page();
  await to('day');
  // A switch is one sample per round: more rounds, so that its figure is a median as a page's is.
  for (let round = 1; round < SWITCH_ROUNDS; round++) for (const mode of ['week', 'month', 'day']) await to(mode);
  for (const [mode, ms] of Object.entries(switched)) f[`${mode} view: switch to`] = median(ms);
  console.info(`[bench] ${name}: switches, ${Object.entries(switched).map(([mode, ms]) => `${mode} ${ms.map(Math.round).join(', ')}`).join('; ')}`);
  await s.execute(`${q('.cal-head button.today')}.click()`);
  return f;
}

/** Key presses in the list's quick add through the engine's own key events, and the Enter that adds. */
async function quickAdd(s: Session): Promise<{ keys: number[]; adds: number[] }> {
  await s.execute(`window.__benchKeys = [];
    document.addEventListener('keydown', (e) => {
      const t = e.timeStamp, key = e.key;
      requestAnimationFrame(() => setTimeout(() => window.__benchKeys.push({ key, ms: performance.now() - t }), 0));
    }, true);`);
  const input = '[data-testid="todo-quick-add"]';
  await s.click(input);
  for (let i = 0; i < KEYS; i++) {
    await s.type(input, 'abcdefghij'[i]);
    await sleep(300);
  }
  await s.execute(`${q(input)}.value = ''; ${q(input)}.dispatchEvent(new Event('input', { bubbles: true }))`);
  for (let i = 0; i < 3; i++) {
    await s.type(input, `买牛奶 ${i + 1}`);
    await sleep(300);
    await s.type(input, '\uE007');
    await sleep(1000);
    await writersIdle(s);
  }
  const got = await s.execute<{ key: string; ms: number }[]>('return window.__benchKeys');
  return { keys: got.filter((k) => k.key.length === 1 && /[a-j]/.test(k.key)).map((k) => k.ms).slice(0, KEYS), adds: got.filter((k) => k.key === 'Enter').map((k) => k.ms) };
}

async function runProfile(name: string, profile: Profile): Promise<Figures> {
  const seeded = mkdtempSync(join(tmpdir(), `mivo-bench-${name}-`));
  writeProfile(seeded, profile);
  const desktop = await startDesktopBus(`mivo-bench-${name}-`);
  let driver: Driver | undefined;
  let session: Session | undefined;
  const f: Figures = {};
  const log = (k: string, v: number) => {
    f[k] = v;
    console.info(`[bench] ${name}: ${k} ${v.toFixed(0)}`);
  };
  try {
    const run = await startOver(seeded, desktop);
    driver = run.driver;
    session = run.s;
    const s = run.s;
    log('start → usable today screen (ms)', run.startMs);
    await writersIdle(s);
    await sleep(SETTLE_MS);
    log('PSS, today screen (MB)', pssMb(driver.descendants()));

    // The empty profile has nothing to tick: three to-dos due today first, as quick add would make them.
    let ids = profile.openTodayTodoIds.slice(0, 3);
    if (ids.length < 3) {
      ids = await s.execute<string[]>(`const day = new Date(); const at = (h) => { const d = new Date(day); d.setHours(h, 0, 0, 0); return d.toISOString(); };
        return [10, 11, 12].map((h) => window.__mivoAutomation.addDraft({ kind: 'todo', title: '交周报 ' + h, dueAt: at(h) }));`);
      await writersIdle(s);
    }
    const t = await ticks(s, databasePath(desktop.env.XDG_DATA_HOME!), ids);
    log('tick → next frame (ms)', median(t.frame));
    log('tick → on disk (ms)', median(t.disk));
    console.info(`[bench] ${name}: ticks, frame ${t.frame.map(Math.round).join(', ')}; disk ${t.disk.join(', ')}`);
    await writersIdle(s);

    for (const [k, v] of Object.entries(await calendar(s, name))) log(`${k} (ms)`, v);
    log('to-do list: open (ms)', await frameMs(s, `${q('[data-pane="list"]')}.click()`, `!!${q('[data-testid="todo-list"]')}`));
    await sleep(SETTLE_MS);
    log('PSS, list open (MB)', pssMb(driver.descendants()));
    const qa = await quickAdd(s);
    log('key in the quick add → frame (ms)', median(qa.keys));
    log('quick add → frame (ms)', median(qa.adds));
    console.info(`[bench] ${name}: keys ${qa.keys.map(Math.round).join(', ')}; adds ${qa.adds.map(Math.round).join(', ')}`);
  } finally {
    await driver?.closeAndReap(session).catch(() => undefined);
    desktop.stop();
  }
  return f;
}

interface Row {
  figure: string;
  goal: string;
  /** Whether the heavy figure meets the goal, given both. */
  met?: (heavy: number, empty: number) => boolean;
}

const ms = (n: number) => (h: number) => h <= n;
const ROWS: Row[] = [
  { figure: 'start → usable today screen (ms)', goal: '≤ 1.5 × empty', met: (h, e) => h <= 1.5 * e },
  { figure: 'tick → next frame (ms)', goal: '≤ 50 ms', met: ms(50) },
  { figure: 'tick → on disk (ms)', goal: '≤ 1 s', met: ms(1000) },
  { figure: 'quick add → frame (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'to-do list: open (ms)', goal: '≤ 300 ms', met: ms(300) },
  { figure: 'day view: switch to (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'day view: page (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'week view: switch to (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'week view: page (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'month view: switch to (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'month view: page (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'key in the quick add → frame (ms)', goal: '≤ 30 ms', met: ms(30) },
  { figure: 'PSS, today screen (MB)', goal: '≤ 1.5 × empty', met: (h, e) => h <= 1.5 * e },
  { figure: 'PSS, list open (MB)', goal: '≤ 1.5 × empty', met: (h, e) => h <= 1.5 * e },
  { figure: 'sync: flush, nothing changed (ms)', goal: '≤ 50 ms', met: ms(50) },
  { figure: 'sync: flush, one change (ms)', goal: '≤ 100 ms', met: ms(100) },
  { figure: 'sync: pull of 1,000 changes (ms)', goal: '≤ 1 s', met: ms(1000) },
  { figure: 'sync: flush, nothing changed, page held (ms)', goal: 'longest frame gap' },
  { figure: 'sync: flush, one change, page held (ms)', goal: 'longest frame gap' },
  { figure: 'sync: pull of 1,000 changes, page held (ms)', goal: 'longest frame gap' },
];

function table(heavy: Figures, empty: Figures): string {
  const cells = ROWS.filter((r) => r.figure in heavy || r.figure in empty).map((r) => {
    const h = heavy[r.figure];
    const e = empty[r.figure];
    const shown = (v: number | undefined) => (v === undefined || Number.isNaN(v) ? '–' : v.toFixed(0));
    const verdict = h === undefined || e === undefined || !r.met ? '' : r.met(h, e) ? 'met' : 'NOT met';
    return [r.figure, shown(h), shown(e), h && e ? (h / e).toFixed(1) + '×' : '–', r.goal, verdict];
  });
  const head = ['figure', 'heavy', 'empty', 'ratio', 'goal', ''];
  const widths = head.map((_, i) => Math.max(...[head, ...cells].map((c) => [...c[i]].length)));
  const line = (c: string[]) => c.map((x, i) => (i === 0 || i >= 4 ? x.padEnd(widths[i]) : x.padStart(widths[i]))).join('  ');
  return [line(head), ...cells.map(line)].join('\n');
}

it('prints the heavy profile figures beside the empty profile', async () => {
  requireDisplay();
  const t = Date.now();
  const heavyData = heavyProfile(SEED);
  console.info(`[bench] heavy profile (seed ${SEED}) built in ${Date.now() - t} ms`);
  const local = process.env.BENCH_SYNC !== 'only';
  const empty = local ? await runProfile('empty', emptyProfile()) : {};
  const heavy = local ? await runProfile('heavy', heavyData) : {};
  if (process.env.BENCH_SYNC === '1' || !local) {
    const sync: { heavy: SyncFigures; empty: SyncFigures } = await measureSync(heavyData, emptyProfile());
    Object.assign(heavy, sync.heavy);
    Object.assign(empty, sync.empty);
  }
  console.info('\n' + table(heavy, empty));
});

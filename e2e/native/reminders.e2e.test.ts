// The reminder road in the real executable: an event due in a minute is picked up by the running
// reminder engine, raises a real notification, and its "完成" button marks the event done.
import { spawn, type ChildProcess } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus, type Logged } from './desktopBus';
import { Driver, type Session } from './webdriver';
import { until } from './x11';

const INVOKE = `
  const [cmd, args, done] = arguments;
  window.__MIVO_BRIDGE__.invoke(cmd, args).then((v) => done({ ok: v }), (e) => done({ err: e }));`;

const ADD_FROM_MINI = `
  const [request, done] = arguments;
  const bridge = window.__MIVO_BRIDGE__;
  const stop = bridge.listen('mivo://add-draft-done', (reply) => {
    if (reply && reply.reqId === request.reqId) done(reply);
  });
  bridge.emit('mivo://add-draft', request);`;

/** A fixed-offset zone in which it is now about midday: clear of quiet hours and of midnight. */
function middayZone(): { tz: string; offsetH: number } {
  let n = 12 - new Date().getUTCHours();
  if (n < -11) n += 24;
  if (n > 14) n -= 24;
  return { tz: n === 0 ? 'Etc/GMT' : n > 0 ? `Etc/GMT-${n}` : `Etc/GMT+${-n}`, offsetH: n };
}

describe('a due event in the real executable', () => {
  let driver: Driver;
  let session: Session;
  let host: ChildProcess;
  let desktop: DesktopBus;
  let main: string;
  let mini: string;
  const zone = middayZone();
  const tool = (cmd: string, args: string[]) => desktop.tool(cmd, args);
  const pickFile = () => desktop.pickFile;
  const logged = (): Logged[] => desktop.logged();
  const invoke = (cmd: string, args: unknown = {}) => session.executeAsync<{ ok?: unknown; err?: unknown }>(INVOKE, [cmd, args]);
  const stored = async (key: string): Promise<unknown> => {
    await session.switchTo(main);
    const db = (await invoke('plugin:sql|load', { db: 'sqlite:mivo.db' })).ok;
    const rows = (await invoke('plugin:sql|select', { db: typeof db === 'string' ? db : 'sqlite:mivo.db', query: 'SELECT value FROM kv WHERE key = $1', values: [key] })).ok as { value: string }[];
    return rows?.[0] ? JSON.parse(rows[0].value) : null;
  };

  beforeAll(async () => {
    requireDisplay();
    desktop = await startDesktopBus('mivo-reminders-', { TZ: zone.tz });
    const busEnv = desktop.env;
    host = spawn('/usr/bin/python3', [join(FIXTURES, 'fake_sni_host.py')], { env: busEnv, stdio: ['pipe', 'ignore', 'inherit'] });

    driver = await Driver.start({
      ...busEnv,
      MIVO_REAL_BIN: MIVO_BIN,
      MIVO_EXIT_FILE: join(desktop.dir, 'exit-code'),
      MIVO_STDERR_FILE: join(desktop.dir, 'stderr'),
    });
    session = await driver.session(join(FIXTURES, 'exit-code.sh'));
    main = await session.handleWhere((u) => u === 'app://localhost/index.html');
    mini = await session.handleWhere((u) => u === 'app://localhost/#/mini');
    // The engine has started once the day's list is stored.
    await session.switchTo(main);
    const today = await session.execute<string>(
      'const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;',
    );
    const end = Date.now() + 20_000;
    while (Date.now() < end && (await stored(`reminders:${today}`)) === null) await new Promise((r) => setTimeout(r, 250));
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    host?.kill();
    desktop?.stop();
  });

  it('raises "日程提醒" with its buttons, and "完成" marks the occurrence and the reminder done', async () => {
    await session.switchTo(main);
    const today = await session.execute<string>(
      'const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;',
    );
    const title = '端到端站会';
    const startAt = new Date(Date.now() + 60_000).toISOString();
    await session.switchTo(mini);
    const reply = await session.executeAsync<{ id?: string; error?: string }>(ADD_FROM_MINI, [
      { reqId: 'e2e-1', draft: { kind: 'event', title, startAt, remindBeforeMin: 0 }, source: null },
    ]);
    expect(reply.error).toBeUndefined();
    const eventId = reply.id!;
    const reminderId = `ev:${eventId}:${today}`;

    // The engine ticks every 30 s: the notification comes within half a minute of the start.
    await until(() => logged().some((l) => l.summary === '日程提醒' && l.body === title), 120_000, 'the reminder notification');

    writeFileSync(pickFile(), '完成');
    writeFileSync(`${pickFile()}.menu`, '');
    tool('dunstctl', ['context']);
    await until(() => readFileSync(`${pickFile()}.menu`, 'utf8').length > 0, 10_000, 'the context menu');
    expect(readFileSync(`${pickFile()}.menu`, 'utf8')).toMatch(new RegExp(`#完成 .*done\\|${reminderId.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));

    const end = Date.now() + 15_000;
    let events: { id: string; doneOn?: string[] }[] = [];
    while (Date.now() < end) {
      events = ((await stored('events')) ?? []) as typeof events;
      if (events.find((e) => e.id === eventId)?.doneOn?.length) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    expect(events.find((e) => e.id === eventId)?.doneOn).toEqual([today]);
    const day = (await stored(`reminders:${today}`)) as { id: string; state: string }[];
    expect(day.find((it) => it.id === reminderId)?.state).toBe('done');
  });

  // Last: the driver ends its session when the page process ends, so from then on the program is
  // watched through its log and its notifications only.
  it('comes back after its page process is killed: the main page, then the mini page, load again and a reminder due later still fires', async () => {
    const title = '崩溃之后的提醒';
    await session.switchTo(mini);
    const reply = await session.executeAsync<{ id?: string; error?: string }>(ADD_FROM_MINI, [
      { reqId: 'e2e-crash', draft: { kind: 'event', title, startAt: new Date(Date.now() + 60_000).toISOString(), remindBeforeMin: 0 }, source: null },
    ]);
    expect(reply.error).toBeUndefined();
    await session.switchTo(main);
    const end = Date.now() + 15_000;
    while (Date.now() < end && !((await stored('events')) as { title: string }[] | null)?.some((e) => e.title === title)) {
      await new Promise((r) => setTimeout(r, 250));
    }

    // The page process (both windows share it) ends the way the out-of-memory killer ends it.
    const pages = driver.descendants().filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProc');
      } catch {
        return false;
      }
    });
    expect(pages.length).toBeGreaterThan(0);
    for (const pid of pages) process.kill(pid, 'SIGKILL');

    const log = () => readFileSync(join(desktop.dir, 'stderr'), 'utf8');
    await until(() => log().includes('[shell] 重新载入窗口 mini 的页面'), 30_000, 'the mini page loaded again');
    expect(log()).toContain('[shell] 窗口 main 的页面进程结束了: crashed');
    expect(log().indexOf('[shell] 重新载入窗口 main 的页面')).toBeGreaterThan(-1);
    expect(log().indexOf('[shell] 重新载入窗口 main 的页面')).toBeLessThan(log().indexOf('[shell] 重新载入窗口 mini 的页面'));
    // The reminder engine lives in the page: this fires only if the page is back and running.
    await until(() => logged().some((l) => l.summary === '日程提醒' && l.body === title), 120_000, 'the reminder after the crash');
  });
});

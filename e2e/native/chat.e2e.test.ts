// A chat turn on the offline model in the real executable: the local stand-in sits where the runtime
// keeps its server program, the user types in the chat beside the planner, the stand-in answers with
// a scripted call of the `item` tool, and the event it creates shows as a receipt, on tomorrow's
// calendar and in the reminders screen's list for tomorrow.
import { mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freshEnv, MIVO_BIN, requireDisplay } from './harness';
import { Driver, freePort, type Session } from './webdriver';

const STANDIN = resolve('tools/fake-llama/cli.mjs');
const SHOTS = process.env.MIVO_SHOTS ?? join(tmpdir(), 'mivo-shots');
const ENTER = '\uE007';
const SAID = '明天下午3点开会';
const CLOSING = '好的,明天下午 3 点的会已经记上了。';
const TOOLS = ['ask', 'focus', 'goal', 'item', 'memory', 'reminder', 'slot'];
const HOUR = 3_600_000;

/** The day after today on the Shanghai clock (UTC+8, no daylight saving), as YYYY-MM-DD. */
function tomorrowInShanghai(): string {
  return new Date(Date.now() + 8 * HOUR + 24 * HOUR).toISOString().slice(0, 10);
}

/** How the receipt writes that day at 15:00, e.g. "12月17日 周四 15:00". */
function receiptTime(day: string): string {
  const d = new Date(`${day}T12:00:00Z`);
  return `${d.getUTCMonth() + 1}月${d.getUTCDate()}日 周${'日一二三四五六'[d.getUTCDay()]} 15:00`;
}

/** Close to midnight the run first waits for the new day, so "tomorrow" cannot change under it. */
async function clearOfMidnight(): Promise<void> {
  const shanghai = new Date(Date.now() + 8 * HOUR);
  const left = 24 * 60 - (shanghai.getUTCHours() * 60 + shanghai.getUTCMinutes());
  if (left <= 10) await new Promise((r) => setTimeout(r, left * 60_000 + 5_000));
}

interface Logged {
  path: string;
  status: number;
  headers: Record<string, string>;
  body: {
    messages: { role: string; content?: unknown; tool_calls?: { id: string; function: { name: string } }[]; tool_call_id?: string }[];
    tools?: { type: string; function: { name: string; parameters: { properties: Record<string, unknown> } } }[];
    stream?: boolean;
  };
}

describe('a chat turn on the offline model in the real executable', () => {
  let driver: Driver;
  let session: Session;
  let base: string;
  let tomorrow: string;
  let eventId: string;

  const control = async (name: string, body?: unknown): Promise<any> => {
    const res = await fetch(`${base}/_control/${name}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (res.status !== 200) throw new Error(`control ${name}: ${res.status} ${await res.text()}`);
    return res.json();
  };
  /** Screens load on first use: waits for the element before clicking it. */
  const clickWhenShown = async (css: string): Promise<void> => {
    await session.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(css)})`, (v) => v, 30_000);
    await session.click(css);
  };
  const completions = async (): Promise<Logged[]> => (await control('log?path=/v1/chat/completions')).requests;

  beforeAll(async () => {
    requireDisplay();
    await clearOfMidnight();
    const env = freshEnv();
    // Installed as a download would leave it: the server program in the runtime folder, the model beside it.
    const dir = join(env.XDG_DATA_HOME!, 'app.mivo.desktop', 'local-ai');
    mkdirSync(join(dir, 'runtime'), { recursive: true });
    symlinkSync(STANDIN, join(dir, 'runtime', 'llama-server'));
    writeFileSync(join(dir, 'model.gguf'), 'GGUF');
    const port = await freePort();
    base = `http://127.0.0.1:${port}`;

    driver = await Driver.start({ ...env, TZ: 'Asia/Shanghai', MIVO_LOCAL_AI_PORT: String(port) });
    session = await driver.session(MIVO_BIN);
    await session.switchTo(await session.handleWhere((u) => u === 'app://localhost/index.html'));
    await session.waitFor<boolean>(
      'return !!window.__mivoAutomation && window.__mivoAutomation.prefs().prefsHydrated && window.__mivoAutomation.schedule().hydrated',
      (v) => v,
      30_000,
    );
    // Starting the offline server waits for its health check, which takes a while on a busy machine.
    await session.cmd('POST', '/timeouts', { script: 120_000 });
    // A returning user: past the first-run questions, on the today screen with its calendar.
    await session.executeAsync(`const done = arguments[0];
      window.__mivoAutomation.setPrefs({ ftuDone: true }).then(() => done(true), (e) => done(String(e)));`);
    await session.waitFor<boolean>(`return !document.querySelector('[data-testid="first-run"]')`, (v) => v, 20_000);
    await clickWhenShown('button[aria-label="今天"]');
    await clickWhenShown('[data-pane="cal"]');
    await session.waitFor<boolean>(`return !!document.querySelector('[data-testid="chat-input"]')`, (v) => v, 30_000);
    // The offline model counts as installed; its server is started before the turn so its replies can be scripted.
    await session.waitFor<boolean>('return window.__mivoAutomation.localAi.state().ready', (v) => v, 20_000);
    const started = await session.executeAsync<string | null>(
      `const done = arguments[0]; window.__mivoAutomation.localAi.start().then(done, () => done('failed'));`,
    );
    expect(started).toBe(base);
    tomorrow = tomorrowInShanghai();
  }, 900_000);

  afterAll(async () => {
    await driver?.closeAndStop(session);
  });

  it('typing the sentence runs the scripted tool call: the event is created and its receipt shows', async () => {
    expect(await completions()).toEqual([]);
    await control('chat', {
      replies: [
        {
          toolCalls: [
            { id: 'call_1', name: 'item', arguments: JSON.stringify({ action: 'create', kind: 'event', title: '开会', startAt: `${tomorrow}T15:00:00+08:00` }) },
          ],
        },
        { text: CLOSING },
        // the memory pass after the turn finds nothing worth keeping
        { text: '无' },
      ],
    });

    await clickWhenShown('[data-testid="chat-input"]');
    await session.type('[data-testid="chat-input"]', SAID);
    await session.waitFor<string>('return document.querySelector(\'[data-testid="chat-input"]\').value', (v) => v === SAID);
    await session.type('[data-testid="chat-input"]', ENTER);

    const receipt = await session.waitFor<{ headline: string; title: string; time: string } | null>(
      `const r = document.querySelector('[data-testid="tool-receipt"]');
       return r && { headline: r.querySelector('.hl').textContent, title: (r.querySelector('.title, .big-title') || {}).textContent, time: r.textContent };`,
      (v) => v !== null,
      90_000,
    );
    expect(receipt!.headline).toBe('已创建日程');
    expect(receipt!.title).toBe('开会');
    expect(receipt!.time).toContain(receiptTime(tomorrow));
    await session.waitFor<string>(
      'return [...document.querySelectorAll(\'[data-testid="msg-assistant"]\')].map((m) => m.textContent).join("\\n")',
      (t) => t.includes(CLOSING),
      60_000,
    );
    expect(await session.execute<string>('return document.querySelector(\'[data-testid="msg-user"]\').textContent')).toContain(SAID);
    expect(await session.execute<string>('return document.querySelector(\'[data-testid="chat-input"]\').value')).toBe('');
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(join(SHOTS, 'native-chat-receipt.png'), await session.screenshot());

    const events = await session.execute<{ id: string; title: string; startAt: string; remindBeforeMin: number }[]>(
      'return window.__mivoAutomation.schedule().events',
    );
    expect(events.map((e) => [e.title, Date.parse(e.startAt), e.remindBeforeMin])).toEqual([['开会', Date.parse(`${tomorrow}T15:00:00+08:00`), 15]]);
    eventId = events[0].id;

    // What the stand-in was asked: the user's words with every tool's definition, then the tool's answer.
    const asked = await completions();
    expect(asked.length).toBeGreaterThanOrEqual(2);
    const [first, second] = asked;
    expect(first.status).toBe(200);
    expect(first.body.stream).toBe(true);
    // the offline model's own instructions go first; the turn's lists and time ride on the user's message, before his words
    expect(first.body.messages[0].role).toBe('system');
    const userSaid = first.body.messages.filter((m) => m.role === 'user').map((m) => String(m.content));
    expect(userSaid.map((c) => c.split('\n\n# 用户说\n').at(-1))).toEqual([SAID]);
    expect(userSaid[0].split('\n\n# 用户说\n')[0]).toContain('# 当前时刻');
    expect(first.body.tools!.map((t) => t.function.name).sort()).toEqual(TOOLS);
    const item = first.body.tools!.find((t) => t.function.name === 'item')!;
    expect(Object.keys(item.function.parameters.properties)).toEqual(expect.arrayContaining(['action', 'kind', 'title', 'startAt', 'remindBeforeMin']));
    expect(second.status).toBe(200);
    const answered = second.body.messages.find((m) => m.role === 'tool');
    expect(answered?.tool_call_id).toBe('call_1');
    expect(second.body.messages.some((m) => m.role === 'assistant' && m.tool_calls?.[0]?.function.name === 'item')).toBe(true);
  });

  it('the event stands on tomorrow\'s calendar at 15:00', async () => {
    await clickWhenShown('button[aria-label="下一个"]');
    const block = await session.waitFor<string | null>(
      `const day = document.querySelector('[data-testid="calendar-day"][data-day="${tomorrow}"]');
       const ev = day && day.querySelector('[data-testid="cal-event"][data-event-id="${eventId}"]');
       return ev ? ev.textContent : null;`,
      (v) => v !== null,
      20_000,
    );
    expect(block).toContain('开会');
    expect(block).toContain('15:00');
    writeFileSync(join(SHOTS, 'native-chat-tomorrow.png'), await session.screenshot());
  });

  it('its reminder is due at 14:45 tomorrow, 15 minutes ahead by default', async () => {
    await clickWhenShown('button[aria-label="提醒"]');
    const row = await session.waitFor<{ time: string; title: string; lead: string } | null>(
      `const r = document.querySelector('[data-testid="reminders-group-tomorrow"] [data-testid="reminder-row"][data-key="tm-ev:${eventId}"]');
       return r && { time: r.querySelector('.time').textContent, title: r.querySelector('.title').textContent, lead: r.querySelector('[data-testid="reminder-lead"]').textContent };`,
      (v) => v !== null,
      20_000,
    );
    expect(row).toEqual({ time: '14:45', title: '开会', lead: '明天 · 提前 15 分钟' });
    writeFileSync(join(SHOTS, 'native-chat-reminders.png'), await session.screenshot());
  });
});

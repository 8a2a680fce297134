// The chat's interactive cards in Chromium: confirmation cards the scripted cloud model asks through
// (a reminder edited before it is saved, a memory kept and one turned down), ask cards answered back
// to the model, the morning brief and the evening review fired by the reminder engine into the chat,
// the local model's rule fallback through the stand-in shell and the local stand-in server, and
// screenshots of the cards in both themes at two widths.
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startLlama, type LlamaControl } from '../../tools/fake-llama/harness';
import type { FakeLlama } from '../../tools/fake-llama/server.mjs';
import { LOCAL_CONTEXT_TOKENS } from '../../web/assistant/channels/localTokens';
import { noMethodOpen, openGated, signIn, useCloudApp } from './cloudApp';
import { installFakeShell } from './fakeShell';
import { animationsDone, seedStore, watchErrors } from './harness';
import { SHOTS } from './screens';

// Wednesday 16 December 2026 in Shanghai; the page clock starts here and runs on.
const DAY = '2026-12-16';
const TOMORROW = '2026-12-17';
const at = (time: string, day = DAY) => Date.parse(`${day}T${time}:00+08:00`);
const iso = (time: string, day = DAY) => `${day}T${time}:00+08:00`;
// The chat store stamps a brief card with the page's own day text.
const BRIEF_DAY = 'Wed Dec 16 2026';
const LOCAL_KEY = 'local-key-of-this-start';
/** A to-do's record of having been postponed n times, on the evenings before. */
const postponed = (n: number) => Array.from({ length: n }, (_, i) => ({ at: iso('21:00', `2026-12-1${i + 1}`), from: '', to: '', via: '' }));

const app = useCloudApp('cards');
let llama: FakeLlama;
let llamaControl: LlamaControl;

type Wire = { role: string; content?: unknown; tool_call_id?: string };
/** The chat requests the fake cloud received, oldest first. */
async function cloudChats(): Promise<Array<{ messages: Wire[] }>> {
  const log = await app.control('log?path=/v1/ai/chat&method=POST');
  return (log.requests as Array<{ seq: number; body: { messages: Wire[] } }>).sort((a, b) => a.seq - b.seq).map((r) => r.body);
}
/** The tool results a request carries back to the model. */
const toolResults = (body: { messages: Wire[] }) => body.messages.filter((m) => m.role === 'tool').map((m) => String(m.content));

beforeAll(async () => {
  ({ llama, control: llamaControl } = await startLlama({ apiKey: LOCAL_KEY, ctxSize: LOCAL_CONTEXT_TOKENS }));
});

afterAll(() => llama?.close());

beforeEach(() => llamaControl.control('reset', {}));

interface OpenOptions {
  theme?: 'light' | 'dark';
  width?: number;
  /** Epoch ms the page clock starts at (it runs on from there). */
  time?: number;
  /** Stored key-value entries besides the preferences and the care settings. */
  stored?: Record<string, unknown>;
  prefs?: Record<string, unknown>;
  care?: Record<string, unknown>;
  /** Play the desktop shell with a ready local model served by the stand-in server. */
  local?: boolean;
  /** Stay signed out: no login method is open, so the gate stays down. */
  signedOut?: boolean;
}

interface Opened {
  context: BrowserContext;
  page: Page;
  errors: string[];
  logs: string[];
}

/** A returning user in Shanghai at a pinned clock; no brief, review or water prompt unless asked. */
async function open(o: OpenOptions = {}): Promise<Opened> {
  const context = await app.browser.newContext({ viewport: { width: o.width ?? 1500, height: 900 }, timezoneId: 'Asia/Shanghai', locale: 'zh-CN' });
  if (o.local) await installFakeShell(context, { localReady: true, localServer: { baseUrl: llama.base, apiKey: LOCAL_KEY } });
  const entries = {
    prefs: { everEntered: true, ftuDone: true, appearance: o.theme ?? 'light', ...(o.prefs ?? {}) },
    care: { brief: false, review: false, water: false, ...(o.care ?? {}) },
    ...(o.stored ?? {}),
  };
  await seedStore(context, entries, o.local);
  // Nothing leaves the machine: the weather look-ups get an empty answer.
  await context.route(/^https:\/\//, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"results":[]}' }));
  const page = await context.newPage();
  const errors = watchErrors(page);
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  await page.clock.install({ time: o.time ?? at('10:00') });
  if (o.signedOut) {
    await noMethodOpen(app);
    await page.goto(app.site.url);
    await page.waitForSelector('[data-testid="chat-panel"]');
  } else {
    await openGated(page, app.site.url);
  }
  return { context, page, errors, logs };
}

async function say(page: Page, text: string) {
  await page.click('[data-testid="chat-input"]');
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

/** The scripted replies of one turn: the tool call, the model's closing text, and "nothing to keep" for the memory extraction after it. */
const turn = (call: { name: string; args: unknown }, closing: string) => [
  { toolCalls: [{ id: 'c-' + call.name, name: call.name, arguments: JSON.stringify(call.args) }] },
  { text: closing },
  { text: '无' },
];

/** Waits until the fake cloud answered every scripted reply of the turns so far (the memory extraction runs after the turn). */
const allAnswered = (n: number) => expect.poll(async () => (await cloudChats()).length, { timeout: 30_000 }).toBe(n);

type Ev = { title: string; startAt: string; remindBeforeMin?: number };
type Td = { id: string; title: string; dueAt?: string; done: boolean };
interface TestHandle {
  mivoTest: { useSchedule: { get(): { events: Ev[]; todos: Td[] } }; memory: { get(): { facts: { text: string }[] } } };
}
const events = (page: Page) => page.evaluate(() => (window as unknown as TestHandle).mivoTest.useSchedule.get().events.map((e) => ({ title: e.title, startAt: e.startAt, remindBeforeMin: e.remindBeforeMin })));
const todos = (page: Page) => page.evaluate(() => (window as unknown as TestHandle).mivoTest.useSchedule.get().todos.map((t) => ({ id: t.id, title: t.title, dueAt: t.dueAt, done: t.done })));
const facts = (page: Page) => page.evaluate(() => (window as unknown as TestHandle).mivoTest.memory.get().facts.map((f) => f.text));
const toastTexts = (page: Page) => page.$$eval('[data-testid="toaster"] .toast .text', (els) => els.map((e) => e.textContent ?? ''));
/** A text with the layout's white space taken out. */
const flat = async (el: ReturnType<Page['locator']>) => ((await el.textContent()) ?? '').replace(/\s+/g, '');
const rowsOf = (card: ReturnType<Page['locator']>) => card.locator('.row').evaluateAll((els) => els.map((e) => [e.querySelector('dt')?.textContent, e.querySelector('dd')?.textContent]));

describe('confirmation cards from the cloud model', () => {
  it('a reminder waits on its card; an edit before confirming is what is saved, the receipt takes the card’s place and the model hears it', async () => {
    const { context, page, errors } = await open();
    await signIn(page, 'draft.user@example.com');
    await app.control('chat', { replies: turn({ name: 'reminder', args: { action: 'set', title: '给妈妈打电话', time: iso('09:00', TOMORROW) } }, '好,明天 9:30 提醒你给妈妈打电话。') });
    await say(page, '明天早上提醒我给妈妈打电话');

    const card = page.locator('[data-testid="draft-card"][data-state="pending"]');
    await card.waitFor({ timeout: 30_000 });
    expect(await flat(card.locator('.head'))).toBe('新建提醒待确认');
    expect(await rowsOf(card)).toEqual([
      ['标题', '给妈妈打电话'],
      ['时间', '12月17日(周四)09:00'],
      ['提醒', '准时'],
      ['重复', '不重复'],
    ]);
    // Nothing is saved while the card waits.
    expect(await events(page)).toEqual([]);

    await card.getByRole('button', { name: '修改' }).click();
    const title = card.locator('input[data-field="title"]');
    await expect.poll(() => title.evaluate((el) => el === document.activeElement)).toBe(true);
    await title.fill('给妈妈打电话问体检结果');
    await card.locator('input[data-field="time"]').fill('09:30');
    await card.getByRole('button', { name: '确认创建' }).click();

    await page.waitForSelector('[data-testid="msg-assistant"] >> text=好,明天 9:30 提醒你给妈妈打电话。', { timeout: 30_000 });
    expect(await events(page)).toEqual([{ title: '给妈妈打电话问体检结果', startAt: expect.stringMatching(/^2026-12-17T(09:30:00\+08:00|01:30:00(\.000)?Z)$/), remindBeforeMin: 0 }]);
    expect(Date.parse((await events(page))[0].startAt)).toBe(at('09:30', TOMORROW));
    // The receipt replaces the accepted card.
    const receipt = page.locator('[data-testid="tool-batch"]');
    await receipt.waitFor();
    expect(await receipt.textContent()).toContain('已创建提醒');
    expect(await receipt.textContent()).toContain('给妈妈打电话问体检结果');
    expect(await page.locator('[data-testid="draft-card"]').count()).toBe(0);
    await allAnswered(3);
    expect(toolResults((await cloudChats())[1])).toEqual(['已设置提醒「给妈妈打电话问体检结果」']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('a memory shows as the pill: 记住 keeps it; another one turned down with 不用 keeps nothing and tells the model so', async () => {
    const { context, page, errors } = await open();
    await signIn(page, 'memory.user@example.com');
    await app.control('chat', { replies: turn({ name: 'memory', args: { action: 'add', content: '对花生过敏' } }, '记住了,以后推荐吃的会避开花生。') });
    await say(page, '记住我对花生过敏');
    const pill = page.locator('[data-testid="draft-card"][data-state="pending"]');
    await pill.waitFor({ timeout: 30_000 });
    expect(await flat(pill)).toBe('Mivo想记住:「对花生过敏」记住·不用');
    await pill.getByRole('button', { name: '记住' }).click();
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=记住了,以后推荐吃的会避开花生。', { timeout: 30_000 });
    expect(await facts(page)).toEqual(['对花生过敏']);
    expect(await page.locator('[data-testid="tool-batch"]').last().textContent()).toContain('已创建记忆');
    await allAnswered(3);
    expect(toolResults((await cloudChats())[1])[0]).toMatch(/^已记住:对花生过敏/);

    await app.control('chat', { replies: turn({ name: 'memory', args: { action: 'add', content: '最近在减肥' } }, '好,这条不记。') });
    await say(page, '我最近在减肥');
    await pill.waitFor({ timeout: 30_000 });
    expect(await pill.textContent()).toContain('「最近在减肥」');
    await pill.getByRole('button', { name: '不用' }).click();
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=好,这条不记。', { timeout: 30_000 });
    const dismissed = page.locator('[data-testid="draft-card"][data-state="dismissed"]');
    expect(await dismissed.textContent()).toContain('最近在减肥');
    expect(await dismissed.textContent()).toContain('已忽略');
    expect(await page.locator('[data-testid="tool-batch"]').last().textContent()).toContain('未采纳');
    expect(await facts(page)).toEqual(['对花生过敏']);
    await allAnswered(6);
    // The second turn's request carries the whole conversation: the first answer, then this one.
    expect(toolResults((await cloudChats())[4])).toEqual([expect.stringMatching(/^已记住:对花生过敏/), '用户没有让我记住这条']);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('ask cards', () => {
  const QUESTION = '周五的周会和体检撞了,要怎么处理?';
  const OPTIONS = [
    { label: '改到下周一', description: '周一上午 10 点,会议室不变' },
    { label: '取消这次' },
    { label: '照常开' },
  ];

  it.each([
    { name: 'a single choice answers on the first click', multi: false, pick: ['照常开'], result: '用户选择了:照常开', chip: 'ask · 选了 照常开' },
    { name: 'a multiple choice confirms the chosen ones in the options’ order', multi: true, pick: ['照常开', '改到下周一'], result: '用户选择了:改到下周一、照常开', chip: 'ask · 选了 改到下周一、照常开' },
    { name: '都不选 skips', multi: true, pick: [], result: '用户没有选,继续听他说', chip: 'ask · 没选' },
  ])('$name; the answer goes back to the model as the tool result', async ({ multi, pick, result, chip }) => {
    const { context, page, errors } = await open();
    await signIn(page, `ask.${pick.length}.${multi}@example.com`);
    await app.control('chat', { replies: turn({ name: 'ask', args: { question: QUESTION, options: OPTIONS, multi } }, '好,按你说的办。') });
    await say(page, '周五的周会怎么办');

    const card = page.locator('[data-testid="ask-card"][data-state="pending"]');
    await card.waitFor({ timeout: 30_000 });
    expect(await card.locator('.q').textContent()).toBe(QUESTION);
    expect(await card.locator('.opt').evaluateAll((els) => els.map((e) => [e.querySelector('.label')?.textContent, e.querySelector('.desc')?.textContent ?? null]))).toEqual([
      ['改到下周一', '周一上午 10 点,会议室不变'],
      ['取消这次', null],
      ['照常开', null],
    ]);
    expect(await page.textContent('[data-testid="ask-chip"]')).toBe('ask · 问了 3 个选项');
    // The model is still waiting: only the request that asked has been made.
    expect((await cloudChats()).length).toBe(1);

    if (multi) {
      const ok = card.getByRole('button', { name: /^确定/ });
      expect(await ok.isDisabled()).toBe(true);
      for (const label of pick) await card.getByRole('button', { name: label }).click();
      if (pick.length) {
        expect(await ok.textContent()).toBe(`确定(${pick.length})`);
        expect(await card.locator('.opt[aria-pressed="true"] .label').allTextContents()).toEqual(OPTIONS.map((o) => o.label).filter((l) => pick.includes(l)));
        await ok.click();
      } else {
        await card.getByRole('button', { name: '都不选' }).click();
      }
    } else {
      await card.getByRole('button', { name: pick[0] }).click();
    }

    await page.waitForSelector('[data-testid="msg-assistant"] >> text=好,按你说的办。', { timeout: 30_000 });
    await allAnswered(3);
    const [, next] = await cloudChats();
    expect(toolResults(next)).toEqual([result]);
    // Answered, the question leaves the footer and its chip tells what was chosen.
    expect(await page.locator('[data-testid="ask-card"]').count()).toBe(0);
    expect(await page.textContent('[data-testid="ask-chip"]')).toBe(chip);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('brief cards', () => {
  const event = (id: string, title: string, start: string, end?: string, extra: Record<string, unknown> = {}) => ({
    id,
    title,
    startAt: iso(start),
    ...(end ? { endAt: iso(end) } : {}),
    remindBeforeMin: 0,
    repeat: 'none',
    activity: [],
    ...extra,
  });
  const todo = (id: string, title: string, extra: Record<string, unknown> = {}) => ({ id, title, priority: 'mid', done: false, activity: [], ...extra });

  it('the morning brief arrives as its card, once and without a toast; 查看日程 opens the calendar', async () => {
    const { context, page, errors, logs } = await open({
      signedOut: true,
      time: at('07:29'),
      prefs: { nickname: '小林' },
      care: { brief: true, briefTime: '07:30' },
      stored: {
        events: [event('e1', '站会', '09:30', '10:00', { location: '3 楼' }), event('e2', '和设计对稿', '15:00', '16:30')],
        todos: [todo('t1', '交季度报表', { dueAt: iso('18:00', '2026-12-15') }), todo('t2', '买牛奶')],
      },
    });
    expect(await page.locator('[data-testid="brief-card"]').count()).toBe(0);
    // Past 07:30: the engine's next tick fires the brief.
    await page.clock.runFor(90_000);
    const card = page.locator('[data-testid="brief-card"][data-kind="morning"]');
    await card.waitFor({ timeout: 30_000 });
    expect(await card.getAttribute('data-stale')).toBeNull();
    expect(await flat(card.locator('.head'))).toBe('早安简报07:30');
    expect(await card.locator('.greet').textContent()).toBe('早上好,小林。今天 2 件事,另有待办 2 条:');
    expect(await card.locator('.occ li').evaluateAll((els) => els.map((e) => [...e.children].map((c) => c.textContent)))).toEqual([
      ['09:30', '站会', '3 楼'],
      ['15:00', '和设计对稿'],
    ]);
    expect(await card.locator('[data-testid="day-strip"] .block').count()).toBe(2);
    expect(await flat(card.locator('.todos'))).toBe('1条逾期·2条待办');
    // The system notification still goes out; inside the window the card is the only sign.
    expect(logs.some((l) => l.startsWith('[mock notifyReminder] 早,小林。'))).toBe(true);
    expect(await toastTexts(page)).toEqual([]);
    // Later ticks do not bring it again.
    await page.clock.runFor(120_000);
    expect(await page.locator('[data-testid="brief-card"]').count()).toBe(1);
    expect(await toastTexts(page)).toEqual([]);

    await page.click('[data-testid="today-screen"] [role="tab"][data-pane="list"]');
    await card.getByRole('button', { name: '查看日程' }).click();
    await expect.poll(() => page.getAttribute('[data-testid="today-screen"] [role="tab"][data-pane="cal"]', 'aria-selected')).toBe('true');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('a brief missed before the app opened (before noon) still arrives as the card, late, with no toast', async () => {
    // Yesterday's list says the app ran before: on a first start nothing is made up.
    const { context, page, errors, logs } = await open({ signedOut: true, time: at('08:00'), care: { brief: true, briefTime: '07:30' }, stored: { 'reminders:2026-12-15': [] } });
    const card = page.locator('[data-testid="brief-card"][data-kind="morning"]');
    await card.waitFor({ timeout: 30_000 });
    expect(await card.locator('.calm').textContent()).toBe('今天没有安排,轻松一点。');
    expect(await card.locator('[data-testid="day-strip"]').count()).toBe(0);
    expect(logs.some((l) => l.startsWith('[mock notifyReminder] 早,你好。') && l.includes('已过 30 分钟'))).toBe(true);
    expect(await toastTexts(page)).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('the evening review arrives as its card; 改个时间 and the postpone button move the to-dos to tomorrow', async () => {
    const { context, page, errors } = await open({
      signedOut: true,
      time: at('22:29'),
      care: { review: true, reviewTime: '22:30' },
      stored: {
        todos: [
          todo('d1', '回复王经理邮件', { done: true, doneAt: iso('11:20'), dueAt: iso('12:00') }),
          todo('u1', '整理报销单', { dueAt: iso('18:00') }),
          todo('s1', '学吉他', { dueAt: iso('20:00'), postponed: postponed(3) }),
        ],
      },
    });
    await page.clock.runFor(90_000);
    const card = page.locator('[data-testid="brief-card"][data-kind="review"]');
    await card.waitFor({ timeout: 30_000 });
    expect(await flat(card.locator('.head'))).toBe('晚间回顾22:30');
    expect(await card.locator('.ring-text').textContent()).toBe('1/3');
    expect(await card.locator('.r-main').textContent()).toBe('今天完成了 1 件');
    expect(await card.locator('.r-sub').textContent()).toBe('还有 2 条没做完');
    expect(await card.textContent()).toContain('还没做完 2');
    expect(await card.textContent()).toContain('顺延过 3 次');
    expect(await card.textContent()).toContain('做完的 1');
    expect(await card.locator('.stale-q p').textContent()).toBe('「学吉他」你推了 3 次了。是还想做,还是其实已经不打算做了?');
    // The to-dos' own reminders may toast (they are late); the review itself does not.
    expect((await toastTexts(page)).filter((t) => /回顾|完成/.test(t))).toEqual([]);

    await card.getByRole('button', { name: '改个时间' }).click();
    await expect.poll(async () => (await todos(page)).find((t) => t.id === 's1')?.dueAt?.slice(0, 10)).toBe(TOMORROW);
    expect(await card.locator('.stale-q').count()).toBe(0);
    await card.getByRole('button', { name: '顺延到明天' }).click();
    await expect.poll(async () => (await todos(page)).find((t) => t.id === 'u1')?.dueAt?.slice(0, 10)).toBe(TOMORROW);
    expect(await card.textContent()).toContain('已顺延到明天');
    expect((await todos(page)).find((t) => t.id === 'd1')).toMatchObject({ done: true, dueAt: iso('12:00') });
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('the local model', () => {
  it('through the stand-in server: a reply without a tool call falls back to the rule parser’s event card, confirmed into the schedule', async () => {
    const { context, page, errors } = await open({ local: true, signedOut: true });
    await llamaControl.script({ text: '好的,我来帮你记下。' }, { text: '无' });
    await page.waitForSelector('[data-testid="chat-noaccount"] >> text=这一条走本机模型');
    await say(page, '帮我记一下明天下午3点开会');

    const card = page.locator('[data-testid="draft-card"][data-state="pending"]');
    await card.waitFor({ timeout: 30_000 });
    expect(await flat(card.locator('.head'))).toBe('新建日程待确认');
    expect(await rowsOf(card)).toEqual([
      ['标题', '开会'],
      ['时间', '12月17日(周四)15:00'],
      ['提醒', '提前 15 分钟'],
      ['重复', '不重复'],
    ]);
    expect(await page.locator('[data-testid="chat-panel"]').textContent()).toContain('本机模型');
    await card.getByRole('button', { name: '确认创建' }).click();

    const decided = page.locator('[data-testid="draft-card"][data-state="accepted"]');
    await decided.waitFor({ timeout: 30_000 });
    expect(await decided.textContent()).toContain('已采纳');
    expect(await decided.textContent()).toContain('12月17日(周四)15:00');
    await expect.poll(() => events(page)).toEqual([{ title: '开会', startAt: expect.any(String), remindBeforeMin: 15 }]);
    expect(Date.parse((await events(page))[0].startAt)).toBe(at('15:00', TOMORROW));
    // The turn went to the stand-in server, with the key of this start, and never to the cloud.
    const asked = await llamaControl.requests();
    expect(asked.length).toBeGreaterThanOrEqual(1);
    expect(asked[0].status).toBe(200);
    expect(asked[0].body.messages.at(-1)).toEqual({ role: 'user', content: expect.stringMatching(/\n\n# 当前时刻\n.*\n\n# 用户说\n帮我记一下明天下午3点开会$/s) });
    expect(await cloudChats()).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('screenshots', () => {
  const seeded = (now: number) => [
    {
      id: 'shot',
      title: '今天',
      updatedAt: now,
      messages: [
        { id: '101', role: 'assistant', text: '', brief: { kind: 'morning', time: '07:30' }, briefDay: BRIEF_DAY },
        { id: '102', role: 'user', text: '记住我对花生过敏' },
        { id: '103', role: 'assistant', text: '', draft: { kind: 'memory', title: '对花生过敏' }, draftState: 'accepted' },
        { id: '104', role: 'assistant', text: '记住了,以后推荐吃的会避开花生。' },
        { id: '105', role: 'assistant', text: '', brief: { kind: 'review', time: '22:30' }, briefDay: BRIEF_DAY },
        { id: '106', role: 'user', text: '周五下午和设计组在 5 楼开评审会' },
        {
          id: '107',
          role: 'assistant',
          text: '',
          // Proposed without a running turn (as the local fallback does), with a start to check: it opens as the form.
          draft: { kind: 'event', title: '和设计组开评审会', startAt: iso('15:00', '2026-12-18'), endAt: iso('16:30', '2026-12-18'), location: '5 楼大会议室', remindBeforeMin: 15, repeat: 'none', ambiguous: ['startAt'] },
          draftState: 'pending',
          sourceText: '周五下午和设计组在 5 楼开评审会',
        },
      ],
    },
  ];

  it.each([
    ['light', 1500],
    ['dark', 1500],
    ['light', 800],
    ['dark', 800],
  ] as const)('the chat with a brief, a review, a pending draft and a pending question (%s, %i px)', async (theme, width) => {
    const { context, page, errors } = await open({
      theme,
      width,
      stored: {
        sessions: seeded(at('10:00')),
        events: [{ id: 'e1', title: '产品评审会', startAt: iso('11:00'), endAt: iso('12:00'), location: '3 楼大会议室', remindBeforeMin: 15, repeat: 'none', activity: [] }],
        todos: [
          { id: 't1', title: '交季度报表给财务部的王经理', priority: 'high', done: false, activity: [], dueAt: iso('17:00') },
          { id: 't2', title: '学吉他', priority: 'mid', done: false, activity: [], dueAt: iso('20:00'), postponed: postponed(4) },
        ],
      },
      prefs: { nickname: '小林' },
    });
    await signIn(page, `shot.${theme}.${width}@example.com`);
    await app.control('chat', {
      replies: [
        { toolCalls: [{ id: 'c1', name: 'reminder', arguments: JSON.stringify({ action: 'set', title: '给妈妈打电话问一下周末回不回家吃饭', time: iso('19:30') }) }] },
        { text: '好,晚上 7 点半提醒你。' },
        { text: '无' },
        { toolCalls: [{ id: 'c2', name: 'ask', arguments: JSON.stringify({ question: '周五的周会和体检撞了,要怎么处理?', options: [{ label: '改到下周一', description: '周一上午 10 点,会议室不变' }, { label: '取消这次' }, { label: '照常开', description: '体检改到下午' }] }) }] },
        { text: '好。' },
        { text: '无' },
      ],
    });
    await say(page, '晚上七点半提醒我给妈妈打电话');
    const draft = page.locator('[data-testid="draft-card"][data-state="pending"]', { hasText: '新建提醒' });
    await draft.waitFor({ timeout: 30_000 });
    await animationsDone(page);
    await page.screenshot({ path: join(SHOTS, `chat-cards-draft-${theme}-${width}.png`) });
    await draft.getByRole('button', { name: '修改' }).click();
    await animationsDone(page);
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-cards-form-${theme}-${width}.png`) });
    await draft.getByRole('button', { name: '确认创建' }).click();
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=好,晚上 7 点半提醒你。', { timeout: 30_000 });
    await allAnswered(3);

    await say(page, '周五的周会怎么办');
    await page.locator('[data-testid="ask-card"][data-state="pending"]').waitFor({ timeout: 30_000 });
    await animationsDone(page);
    await page.screenshot({ path: join(SHOTS, `chat-cards-ask-${theme}-${width}.png`) });
    // The cards higher up, scrolled into view.
    const eventForm = page.locator('[data-testid="draft-card"][data-state="pending"]', { has: page.locator('[data-testid="draft-ambiguous"]') });
    await eventForm.scrollIntoViewIfNeeded();
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-cards-event-form-${theme}-${width}.png`) });
    await page.locator('[data-testid="brief-card"][data-kind="review"]').scrollIntoViewIfNeeded();
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-cards-briefs-${theme}-${width}.png`) });
    await page.locator('[data-testid="brief-card"][data-kind="morning"]').scrollIntoViewIfNeeded();
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-cards-morning-${theme}-${width}.png`) });
    expect(errors).toEqual([]);
    await context.close();
  });
});

// @vitest-environment node
// A long offline conversation: the app's turn runner (its own ports, tools, channel and compaction)
// talks to the loopback stand-in of the local model server, started with the context the app gives
// the real one; only the native start of the server is played here. Thirty turns of long texts with tool calls on a busy week: the server, which refuses
// any prompt its context cannot hold, takes every request, because compaction keeps the history
// inside what the system prompt and the tools leave of it; in privacy mode too, where every message
// is private. And the order of each request: the server reads again only what differs from the start
// of the request before, so turn after turn, with the clock moving, each request must open with the
// previous one byte for byte; what changes per turn (the time, the schedule and the memory as read
// now) travels as a note on the newest user message, and the stored history never keeps it.
import { beforeEach, expect, it, vi } from 'vitest';
import { useLlama } from '../../../tools/fake-llama/harness';
import { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE, localRequestTokens } from '../channels/localTokens';
import { busyWeek, WEEK_T0 } from '../context/testWeek';
import { TURN_NOTE_LEAD, USER_SAID_TITLE } from '../context/localPrompt';
import { checkVisibleText } from '../gate/visibleText';
import { SUMMARY_INSTRUCTION } from '../history/compaction';
import { EXTRACTION_INSTRUCTION } from '../memory/extract';
import type { ToolDisplay } from '../tools/framework';

const fake = useLlama({ ctxSize: LOCAL_CONTEXT_TOKENS });
vi.mock('../localAi', () => ({
  startLocalAi: async () => fake.llama.base,
  localAiBaseUrl: () => fake.llama.base,
  localAiApiKey: () => null,
  localAiStartFailure: () => null,
}));
beforeEach(async () => {
  await fake.control.control('reset', {});
  // Only the date is pinned: the HTTP stack keeps its real timers.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(WEEK_T0);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

type Wire = { role: string; content: string | null; tool_calls?: unknown[] };
const isExtraction = (r: { body: { messages: Wire[] } }) => String(r.body.messages.at(-1)?.content).includes(EXTRACTION_INSTRUCTION.slice(0, 20));
/** The one-token request after a turn that leaves the next turn's front in the server's slot. */
const isWarmUp = (r: { body: { max_tokens?: number } }) => r.body.max_tokens === 1;
/** Every request was answered; only a warm-up that the next turn began before it ended was cut off by it (status 0). */
function expectAnswered(requests: Array<{ status: number | null; body: { max_tokens?: number } }>) {
  expect(requests.map((r) => (isWarmUp(r) && r.status === 0 ? 200 : r.status))).toEqual(requests.map(() => 200));
}
/** The agent's own model calls: neither an extraction nor a warm-up. */
const isAgentCall = (r: { body: { messages: Wire[]; tools?: unknown[]; max_tokens?: number } }) => !!r.body.tools && !isExtraction(r) && !isWarmUp(r);

const TURNS = 30;
const day = (i: number) => `2026-03-${String(11 + (i % 15)).padStart(2, '0')}`;
/** What the user says in turn i: a plan with a time, and every third turn a long story around it. */
const said = (i: number) =>
  `第 ${i} 件事:${day(i)} 下午三点和同事开会讨论项目进度,帮我记上。` +
  '最近工作有点多,周一到周五每天都在赶方案,晚上还要照顾家里,感觉时间总是不够用,想听听你的建议。'.repeat(i % 3 === 0 ? 16 : 3);
/** The model's closing answer: a long, friendly text. */
const answer = (i: number) => `记好了第 ${i} 件事。` + '先把最要紧的两件排在上午精力最好的时候,下午留出整块时间开会,晚上别再安排工作。'.repeat(8);

it.each<[string, boolean]>([
  ['an open conversation', false],
  ['a conversation in privacy mode, where every message is private', true],
])('thirty local turns with tool calls and long texts, %s: no request is refused, none crowds out the reply', async (_name, privacy) => {
  await busyWeek(20, 20, 10);
  const { AppStore } = await import('../../shell/prefs/appStore');
  void AppStore.setPrefs({ privacyMode: privacy }).catch(() => {});
  const { assistantFor, gateCorpus, runChatTurn } = await import('./runner');
  const { useSchedule } = await import('../../planner/store');
  const { LOCAL_TOOL_TEXTS } = await import('../tools/localDescriptions');
  await fake.control.standing(SUMMARY_INSTRUCTION.slice(0, 20), { text: '用户这几周工作很忙,每天都在赶方案,让我把每次开会都记进日程;他想要安排上的建议。' });
  await fake.control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '无' });

  for (let i = 1; i <= TURNS; i++) {
    const call =
      i % 5 === 0
        ? { id: `q${i}`, name: 'item', arguments: { action: 'query', kind: 'both', range: 'week', asked: true } }
        : { id: `c${i}`, name: 'item', arguments: { action: 'create', kind: 'event', title: `项目会 ${i}`, startAt: `${day(i)}T15:00:00+08:00`, endAt: `${day(i)}T16:00:00+08:00` } };
    await fake.control.script({ toolCalls: [call] }, { text: answer(i) });
    await runChatTurn(said(i), { onDelta: () => {} }, { sessionId: 's1' });
    const last = assistantFor(fake.llama.base).agent.state.messages.at(-1);
    expect(last, `turn ${i}`).toMatchObject({ role: 'assistant', stopReason: 'stop', content: [{ type: 'text', text: answer(i) }] });
  }
  const extractions = async () => (await fake.control.requests()).filter((r) => JSON.stringify(r.body).includes(EXTRACTION_INSTRUCTION.slice(0, 20))).length;
  if (privacy) expect(await extractions()).toBe(0);
  // The memory extraction after each open turn runs on by itself.
  else await expect.poll(extractions, { timeout: 30_000 }).toBe(TURNS);

  const requests = await fake.control.requests();
  expectAnswered(requests);
  // Counted as the app counts, and as the server counted: every request leaves the reply its reserve,
  // and asks for no more than that (a warm-up, for a single token).
  const room = LOCAL_CONTEXT_TOKENS - LOCAL_REPLY_RESERVE;
  expect(Math.max(...requests.map((r) => localRequestTokens(r.body)))).toBeLessThanOrEqual(room);
  expect(requests.filter((r) => !isWarmUp(r)).map((r) => r.body.max_tokens)).toEqual(requests.filter((r) => !isWarmUp(r)).map(() => LOCAL_REPLY_RESERVE));
  for (const r of requests) {
    expect(r.nCtx).toBe(LOCAL_CONTEXT_TOKENS);
    expect(r.promptTokens! + r.body.max_tokens).toBeLessThanOrEqual(r.nCtx!);
  }
  // The conversation said far more than the context holds: compaction is what kept it inside.
  const summaries = requests.filter((r) => r.body.messages.at(-1).content === SUMMARY_INSTRUCTION);
  expect(summaries.length).toBeGreaterThan(0);
  const saidTokens = Array.from({ length: TURNS }, (_, i) => said(i + 1) + answer(i + 1)).join('').length;
  expect(saidTokens).toBeGreaterThan(LOCAL_CONTEXT_TOKENS);
  // What was private stays private: the summary of private messages is private too.
  const history = assistantFor(fake.llama.base).agent.state.messages;
  expect(history[0].content).toEqual(expect.stringContaining('[早先对话的摘要]'));
  expect(history.every((m) => m.private === true)).toBe(privacy);
  // The agent calls went out with the system prompt first, the turn's note on the newest user message, and the seven tools
  // (which the extraction after an open turn repeats, as the front of the next turn's request).
  const agentCalls = requests.filter(isAgentCall);
  expect(agentCalls).toHaveLength(2 * TURNS);
  for (const r of agentCalls) {
    expect(r.body.messages[0]).toMatchObject({ role: 'system', content: expect.stringContaining('你是 Mivo') });
    expect(r.body.messages.findLast((m: { role: string }) => m.role === 'user').content).toContain('# 近期日程与待办');
  }
  expect(agentCalls.every((r) => r.body.tools.length === 7)).toBe(true);
  // The visible-text gate knows the short texts the local model read.
  expect(gateCorpus()).toContain(LOCAL_TOOL_TEXTS.item.description);
  // Every create reached the schedule.
  const created = useSchedule.get().events.filter((e) => e.title.startsWith('项目会 '));
  expect(created).toHaveLength(TURNS - TURNS / 5);
});

it('a server whose context cannot hold the request: the turn fails as too long for the offline model, filed under the local channel', async () => {
  await busyWeek(20, 20, 10);
  const { runChatTurn } = await import('./runner');
  const { chatErrorText } = await import('../chat/texts');
  // Far less than the system prompt and the tools take alone.
  await fake.control.control('config', { ctxSize: 2048 });
  const failure = await runChatTurn('明天下午三点开会', { onDelta: () => {} }, { sessionId: 's1' }).catch((e) => e);
  expect(failure).toMatchObject({ code: expect.stringContaining('exceed_context_size_error'), channel: 'local' });
  const filed: string[][] = [];
  expect(chatErrorText(failure.code, (text, channel) => filed.push([text, channel]), failure.channel)).toContain('离线模型装不下');
  expect(filed).toEqual([[failure.code, 'local']]);
  const [refused] = await fake.control.requests();
  expect(refused).toMatchObject({ status: 400, nCtx: 2048 });
});

it('the local server ending mid-answer: the turn fails as cut, under the local channel, and no memory is extracted from it', async () => {
  await busyWeek(2, 2, 0);
  const { runChatTurn } = await import('./runner');
  const { chatErrorText } = await import('../chat/texts');
  await fake.control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '无' });
  await fake.control.script({ text: '你明天有三件事:一是上午十点开会,二是下午交报告。', chunkSize: 6, cutAfter: 3 });
  const pieces: string[] = [];
  const failure = await runChatTurn('我明天有什么安排', { onDelta: (p) => pieces.push(p) }, { sessionId: 's1' }).catch((e) => e);
  expect(pieces.join('')).toBe('你明天有三件事:一是上午');
  expect(failure).toMatchObject({ code: expect.stringMatching(/^STREAM_INTERRUPTED: /), channel: 'local' });
  expect(chatErrorText(failure.code, () => {})).toBe('回复中断了,后面没收到');
  await new Promise((r) => setTimeout(r, 300));
  expect((await fake.control.requests()).filter((r) => JSON.stringify(r.body).includes(EXTRACTION_INSTRUCTION.slice(0, 20)))).toEqual([]);
});

it('the local server stopping at its reply cap: the turn is cut as too long (not as a lost connection), and no memory is extracted from it', async () => {
  await busyWeek(2, 2, 0);
  const { runChatTurn } = await import('./runner');
  const { chatErrorText, T } = await import('../chat/texts');
  await fake.control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '对花生过敏' });
  const long = '你这周的待办有：' + '交房租、体检、'.repeat(LOCAL_REPLY_RESERVE);
  await fake.control.script({ text: long, chunkSize: 64 });
  const pieces: string[] = [];
  const failure = await runChatTurn('把我这周的待办一条条列出来', { onDelta: (p) => pieces.push(p) }, { sessionId: 's1' }).catch((e) => e);
  // What the server sent up to its cap stays.
  expect(Array.from(pieces.join(''))).toHaveLength(LOCAL_REPLY_RESERVE);
  expect(long.startsWith(pieces.join(''))).toBe(true);
  expect(failure).toMatchObject({ code: 'REPLY_TOO_LONG', channel: 'local' });
  expect(chatErrorText(failure.code, () => {})).toBe(T.tooLong);
  await new Promise((r) => setTimeout(r, 300));
  expect((await fake.control.requests()).filter((r) => JSON.stringify(r.body).includes(EXTRACTION_INSTRUCTION.slice(0, 20)))).toEqual([]);
});

/** A schedule of open to-dos with the titles people write (a job, whom it is for, what is needed), and a few events. */
async function longList(events: number, todos: number) {
  vi.resetModules();
  const { useSchedule } = await import('../../planner/store');
  const { fakeKv } = await import('../../shell/store/fakeKv');
  const at = (day: number, hour: number) => new Date(`2026-03-${10 + day}T${String(hour).padStart(2, '0')}:00:00+08:00`).toISOString();
  await useSchedule.hydrate(
    fakeKv({
      events: Array.from({ length: events }, (_, i) => ({ id: 'e' + i, title: `项目评审会第 ${i} 场`, startAt: at(i, 10), endAt: at(i, 11), repeat: 'none', activity: [] })),
      todos: Array.from({ length: todos }, (_, i) => ({
        id: 't' + i,
        title: `整理第 ${i} 批报销单据,交给财务部王老师签字`,
        priority: 'mid',
        done: false,
        activity: [],
        ...(i % 3 ? {} : { dueAt: at(i % 7, 18) }),
      })),
    }),
  );
}

// The last row fits once the long conversation is compacted before the turn: nothing must be left
// out then, and every request must still leave the reply its room.
it.each<[string, number, number, 'todo' | 'both', number, boolean]>([
  ['400 open to-dos, in a fresh conversation (longer than a message may be on the wire)', 0, 400, 'todo', 0, true],
  ['400 open to-dos, after a long conversation', 0, 400, 'todo', 14, true],
  ['3 events and 200 to-dos, after a long conversation', 3, 200, 'both', 14, false],
])('a query over %s: the result takes only the room the turn has, and says how many it left out', async (_n, events, todos, kind, earlier, trimmed) => {
  await longList(events, todos);
  const { runChatTurn } = await import('./runner');
  const { leftOutNote } = await import('./localToolRoom');
  await fake.control.standing(SUMMARY_INSTRUCTION.slice(0, 20), { text: '用户这几周很忙,聊的都是工作安排。' });
  await fake.control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '无' });
  await fake.control.script({ toolCalls: [{ id: 'q1', name: 'item', arguments: { action: 'query', kind, range: 'all', asked: true } }] }, { text: '都在卡片上了。' });
  const history = Array.from({ length: earlier }, (_, i) => ({ role: i % 2 ? ('assistant' as const) : ('user' as const), text: `第 ${i} 段:` + '这周的方案改了又改,晚上还在对细节。'.repeat(45) }));
  const cards: ToolDisplay[] = [];
  let reply = '';
  await runChatTurn('把我所有的待办列出来', { onDelta: (p) => (reply += p), onToolEnd: (_id, _name, display) => void (display && cards.push(display)) }, { sessionId: 's-list', history });

  expect(reply).toBe('都在卡片上了。');
  const requests = await fake.control.requests();
  expectAnswered(requests);
  for (const r of requests) expect(r.promptTokens! + r.body.max_tokens).toBeLessThanOrEqual(r.nCtx!);
  // The agent's call that carries the result (the extraction after the turn repeats the conversation, result and all).
  const answered = requests.filter((r) => isAgentCall(r) && r.body.messages.some((m: { role: string }) => m.role === 'tool'));
  expect(answered).toHaveLength(1);
  const result: string = answered[0].body.messages.find((m: { role: string }) => m.role === 'tool').content;
  const listed = result.split('\n').filter((l) => l.startsWith('[id='));
  const leftOut = events + todos - listed.length;
  if (trimmed) {
    expect(leftOut).toBeGreaterThan(0);
    expect(result.endsWith(leftOutNote(leftOut))).toBe(true);
  } else {
    expect(leftOut).toBe(0);
  }
  // The card the user sees still lists every row.
  expect(cards[0].items).toHaveLength(events + todos);
});

/** Four short turns of the order tests. */
const spoken = ['明天下午三点提醒我给妈妈打电话', '这周还有哪些待办没做完?', '周五晚上我想去看电影,帮我记上', '谢谢,就这些'];
const MINUTES = 3 * 60_000;

/** Four private turns, three minutes apart, the second with a tool call; the agent's requests in order. */
async function fourTurns() {
  await busyWeek(20, 20, 10);
  const R = await import('./runner');
  await fake.control.script(
    { text: '好的,我记下了。' },
    { toolCalls: [{ id: 'q1', name: 'item', arguments: { action: 'query', kind: 'todo', range: 'week', asked: true } }] },
    { text: '还有三条没做完。' },
    { text: '记上了,周五晚上看电影。' },
    { text: '不客气。' },
  );
  for (const [i, text] of spoken.entries()) {
    vi.setSystemTime(WEEK_T0 + i * MINUTES);
    await R.runChatTurn(text, { onDelta: () => {} }, { sessionId: 's1', private: true });
  }
  const requests = (await fake.control.requests()).filter(isAgentCall);
  expect(requests.map((r) => r.status)).toEqual([200, 200, 200, 200, 200]);
  return { R, requests };
}

const newestUser = (messages: Wire[]) => messages.map((m) => m.role).lastIndexOf('user');

it('each request opens with the one before it, byte for byte, but for the note on its newest message', async () => {
  const { requests } = await fourTurns();
  for (let i = 1; i < requests.length; i++) {
    const before = requests[i - 1].body;
    const next = requests[i].body;
    expect(next.tools, `request ${i}`).toEqual(before.tools);
    const at = newestUser(before.messages);
    const typed = spoken.find((t) => (before.messages[at].content as string).endsWith(`\n\n# ${USER_SAID_TITLE}\n${t}`))!;
    // Within a turn (after a tool call) the note stays where it was; in the next turn it is gone from that message.
    const sameTurn = newestUser(next.messages) === at;
    const expected = before.messages.map((m: Wire, j: number) => (j === at && !sameTurn ? { ...m, content: typed } : m));
    expect(next.messages.slice(0, before.messages.length), `request ${i}`).toEqual(expected);
    // What the server read again is what came after that.
    expect(requests[i].cachedTokens, `request ${i}`).toBeGreaterThan(0.8 * requests[i - 1].promptTokens!);
  }
  expect(requests.every((r) => r.body.cache_prompt === true)).toBe(true);
});

it('the note reaches the model on the newest message only, with the time as it is now, and the history keeps none of it', async () => {
  const { R, requests } = await fourTurns();
  const last: Wire[] = requests.at(-1)!.body.messages;
  expect(last[0].role).toBe('system');
  expect(last[0].content).not.toMatch(/当前时刻|\[id=|近期日程/);
  const noted = last.filter((m) => typeof m.content === 'string' && m.content.includes('# 当前时刻'));
  expect(noted).toEqual([last.at(-1)]);
  const newest = last.at(-1)!.content as string;
  expect(newest.endsWith(`\n\n# ${USER_SAID_TITLE}\n${spoken[3]}`)).toBe(true);
  const note = newest.slice(0, -spoken[3].length);
  expect(note.startsWith(TURN_NOTE_LEAD)).toBe(true);
  expect(note).toContain('# 当前时刻\n2026-03-10 09:09 周二(Asia/Shanghai)');
  expect(note).toContain('[id=e7] 03-10 10:00 评审 7(三楼)');
  expect(note).toContain('- [id=m0] 喜欢周末去爬山,也在学做饭(第 0 条)');
  expect(note).toContain('# 关于 id');
  // Nothing of any note is stored: the agent's history holds what was spoken, and the chat reads it back.
  const stored = JSON.stringify(R.assistantFor(fake.llama.base).agent.state.messages);
  expect(stored).not.toMatch(/当前时刻|\[id=e7\]|关于 id/);
  for (const text of spoken) expect(stored).toContain(JSON.stringify(text).slice(1, -1));
});

it('the visible-text gate withholds the note’s lines as the model read them, but the time and the headings', async () => {
  const { R, requests } = await fourTurns();
  const content = requests.at(-1)!.body.messages.at(-1).content as string;
  const lines = content
    .slice(0, -spoken[3].length)
    .split('\n')
    .filter((l) => l.trim() !== '' && !/^# (当前时刻|关于 id|用户说)$|^\d{4}-\d{2}-\d{2} \d{2}:\d{2} 周.\(Asia\/Shanghai\)$/.test(l));
  expect(lines.length).toBeGreaterThan(20);
  const arm = { promptCorpus: R.gateCorpus(), identifiers: R.gateIdentifiers(), userText: '还有什么安排', priorUserTurns: [] };
  const passed = lines.filter((l) => checkVisibleText(`好的,我看了一下:\n${l}\n还有别的吗?`, arm).ok);
  expect(passed).toEqual([]);
});


it.each<[string, boolean]>([
  ['an open conversation', false],
  ['a conversation that holds a private turn', true],
])('%s: the next turn extends what the server last held, the memory extraction in between', async (_name, withPrivate) => {
  await busyWeek(20, 20, 10);
  const R = await import('./runner');
  await fake.control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '无' });
  await fake.control.script({ text: '好的,我记下了。' }, { text: '记上了,周五晚上看电影。' }, { text: '不客气。' });
  const turns = withPrivate ? [spoken[0], '我最近失眠,别告诉别人', spoken[2]] : [spoken[0], spoken[2]];
  let open = 0;
  for (const [i, text] of turns.entries()) {
    vi.setSystemTime(WEEK_T0 + i * MINUTES);
    const secret = withPrivate && i === 1;
    await R.runChatTurn(text, { onDelta: () => {} }, { sessionId: 's1', private: secret });
    // The extraction after an open turn is through before the user has typed the next message.
    if (!secret) open += 1;
    await expect.poll(async () => (await fake.control.requests()).filter(isExtraction).length, { timeout: 10_000 }).toBe(open);
  }
  const requests = await fake.control.requests();
  expectAnswered(requests);
  const extractions = requests.filter(isExtraction);
  if (withPrivate) {
    // The extractor never reads a private message: after the private turn it is asked with the open transcript alone.
    expect(extractions.at(-1)!.body.messages).toHaveLength(1);
    expect(JSON.stringify(extractions.at(-1)!.body)).not.toContain('失眠');
    return;
  }
  const at = requests.indexOf(extractions[0]);
  const [extraction, next] = [requests[at], requests[at + 1]];
  expect(next.body.tools).toBeDefined();
  // Everything the extraction sent but its own question is where the next turn's request begins.
  const front = extraction.body.messages.slice(0, -1);
  expect(next.body.tools).toEqual(extraction.body.tools);
  expect(next.body.messages.slice(0, front.length)).toEqual(front);
  expect(front.at(-1)).toEqual({ role: 'assistant', content: '好的,我记下了。' });
  const question = localRequestTokens({ messages: [extraction.body.messages.at(-1)] });
  expect(next.cachedTokens).toBeGreaterThanOrEqual(extraction.promptTokens! - question);
  // And the extraction itself read little anew: it extends the turn's own request.
  expect(extraction.cachedTokens).toBeGreaterThan(0.5 * extraction.promptTokens!);
});

it('past the message cap, the oldest block goes into the summary once, and the turns after it share their front', async () => {
  await busyWeek(20, 20, 10);
  const R = await import('./runner');
  await fake.control.standing(SUMMARY_INSTRUCTION.slice(0, 20), { text: '用户前面聊了很多琐事。' });
  await fake.control.script({ text: '好的。' }, { text: '嗯。' }, { text: '记下了。' });
  // 124 short messages: the messages, not the tokens, are what the request runs out of.
  const history = Array.from({ length: 124 }, (_, i) => ({ role: i % 2 ? ('assistant' as const) : ('user' as const), text: `第 ${i} 段闲聊。`, private: true }));
  for (const [i, text] of spoken.slice(0, 3).entries()) {
    vi.setSystemTime(WEEK_T0 + i * MINUTES);
    await R.runChatTurn(text, { onDelta: () => {} }, { sessionId: 's-cap', private: true, ...(i === 0 ? { history } : {}) });
  }
  const requests = await fake.control.requests();
  expectAnswered(requests);
  // One step: the oldest messages went into a summary (its input opens with the very first one).
  const summaries = requests.filter((r) => r.body.messages.at(-1).content === SUMMARY_INSTRUCTION);
  expect(summaries).toHaveLength(1);
  expect(summaries[0].body.messages[0].content).toBe('第 0 段闲聊。');
  const turnsAfter = requests.filter(isAgentCall);
  expect(turnsAfter).toHaveLength(3);
  for (const r of turnsAfter) {
    expect(r.body.messages.length).toBeLessThanOrEqual(121);
    expect(r.body.messages[1].content).toMatch(/^\[早先对话的摘要\]/);
  }
  // The second and third turns share everything before the second turn's newest message.
  const [, second, third] = turnsAfter;
  const shared = newestUser(second.body.messages);
  expect(third.body.messages.slice(0, shared)).toEqual(second.body.messages.slice(0, shared));
  expect(third.cachedTokens).toBeGreaterThan(0.8 * second.promptTokens!);
});

// @vitest-environment node
// The cache warm-up after a local turn, over the loopback stand-in of the local model server (which
// counts, for each request, what it shares with the prompt its one slot holds): the next turn reads
// only its own words and the time line of its note; the warm-up leaves nothing in the chat; a warm-up that fails, or
// that the next turn begins before it ended, leaves that turn working.
import { beforeEach, expect, it, vi } from 'vitest';
import { useLlama } from '../../../tools/fake-llama/harness';
import { conservativeTokens, LOCAL_CONTEXT_TOKENS, localRequestTokens } from '../channels/localTokens';
import { NOW_TITLE, TURN_NOTE_LEAD, USER_SAID_TITLE } from '../context/localPrompt';
import { busyWeek, WEEK_T0 } from '../context/testWeek';
import { SUMMARY_INSTRUCTION } from '../history/compaction';
import { EXTRACTION_INSTRUCTION } from '../memory/extract';

const fake = useLlama({ ctxSize: LOCAL_CONTEXT_TOKENS });
vi.mock('../localAi', () => ({
  startLocalAi: async () => fake.llama.base,
  localAiBaseUrl: () => fake.llama.base,
  localAiApiKey: () => null,
  localAiStartFailure: () => null,
}));
const info = vi.spyOn(console, 'info');
beforeEach(async () => {
  await fake.control.control('reset', {});
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(WEEK_T0);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  info.mockReset().mockImplementation(() => {});
  vi.resetModules();
  await busyWeek(20, 20, 10);
});

type Logged = Awaited<ReturnType<typeof fake.control.requests>>[number];
const isWarmUp = (r: Logged) => r.body.max_tokens === 1;
const isExtraction = (r: Logged) => JSON.stringify(r.body.messages.at(-1)).includes(EXTRACTION_INSTRUCTION.slice(0, 20));
const isAgentCall = (r: Logged) => !!r.body.tools && !isWarmUp(r) && !isExtraction(r);
const create = (id: string, title: string) => ({
  id,
  name: 'item',
  arguments: { action: 'create', kind: 'event', title, startAt: '2026-03-12T15:00:00+08:00', endAt: '2026-03-12T16:00:00+08:00' },
});

/** Runs the turns one after another, the user taking his time between them; every callback is noted with its turn. */
async function turns(said: Array<{ text: string; private?: boolean }>, history?: Array<{ role: 'user' | 'assistant'; text: string; private?: boolean }>) {
  const R = await import('./runner');
  const calls: string[] = [];
  for (const [i, t] of said.entries()) {
    vi.setSystemTime(WEEK_T0 + i * 180_000);
    const note = (what: string) => () => void calls.push(`${i}:${what}`);
    await R.runChatTurn(t.text, { onDelta: (p) => calls.push(`${i}:${p}`), onToolStart: note('tool'), onToolEnd: note('toolEnd') }, { sessionId: 's1', private: t.private ?? true, ...(i === 0 && history ? { history } : {}) });
    calls.push(`${i}:end`);
    await R.afterLastTurn();
  }
  return { R, calls, requests: await fake.control.requests() };
}

it('after a private turn the server holds the next turn’s front and note: the next request extends it and reads only its time line and its words', async () => {
  await fake.control.script({ toolCalls: [create('c1', '项目会')] }, { text: '记上了。' }, { text: '不客气。' });
  const fetched = vi.spyOn(globalThis, 'fetch');
  const { requests } = await turns([{ text: '周四下午三点开项目会' }, { text: '谢谢' }]);
  const [warm] = requests.filter(isWarmUp);
  const next = requests.filter(isAgentCall)[2];
  expect(requests.indexOf(warm)).toBe(requests.indexOf(next) - 1);
  // The next turn's request, but for its newest message: the system message, the tools, the turn
  // before with its call, result and reply, and that turn's own text without its note; then the
  // note as it stood after the turn (the new meeting in it), without any words of the user.
  expect(warm.body).toMatchObject({ tools: next.body.tools, max_tokens: 1, cache_prompt: true, stream: true });
  expect(next.body.messages.slice(0, -1)).toEqual(warm.body.messages.slice(0, -1));
  expect(warm.body.messages.map((m: { role: string }) => m.role)).toEqual(['system', 'user', 'assistant', 'tool', 'assistant', 'user']);
  expect(warm.body.messages[1].content).toBe('周四下午三点开项目会');
  const [warmNote, nextSaid]: string[] = [warm.body.messages.at(-1).content, next.body.messages.at(-1).content];
  expect(warmNote.startsWith(TURN_NOTE_LEAD) && warmNote.endsWith(`# ${USER_SAID_TITLE}\n`)).toBe(true);
  expect(warmNote).toContain('项目会');
  expect(nextSaid.endsWith(`# ${USER_SAID_TITLE}\n谢谢`)).toBe(true);
  // Three minutes later the note differs in its time line only.
  const timeAt = (text: string) => text.indexOf(`# ${NOW_TITLE}\n`);
  expect(nextSaid.slice(0, timeAt(nextSaid))).toBe(warmNote.slice(0, timeAt(warmNote)));
  // The server read the warm-up from where the turn's own requests parted from it, and the next turn
  // no more than its time line and its words.
  expect(warm.cachedTokens).toBeGreaterThan(0);
  expect(next.cachedTokens).toBeGreaterThan(warm.promptTokens! - conservativeTokens(warmNote.slice(timeAt(warmNote))));
  expect(next.promptTokens! - next.cachedTokens!).toBeLessThanOrEqual(conservativeTokens(nextSaid.slice(timeAt(nextSaid))));
  // Private words went to the loopback server and nowhere else.
  expect(fetched.mock.calls.every(([url]) => String(url).startsWith(fake.llama.base + '/'))).toBe(true);
});

it('the warm-up leaves no trace in the chat: no text, no tool run, nothing in the history, whatever the server answers it', async () => {
  await fake.control.script({ text: '好的,记下了。' });
  // A server that answers the warm-up with words and a tool call: both are thrown away.
  await fake.control.standing('明天', { parts: [{ toolCall: create('w1', '不该有的会') }, { text: '泄露的话' }] }, { singleToken: true });
  const R = await import('./runner');
  const calls: string[] = [];
  const cb = { onDelta: (p: string) => calls.push(p), onToolPlan: () => calls.push('plan'), onToolStart: () => calls.push('tool'), onToolEnd: () => calls.push('toolEnd') };
  await R.runChatTurn('明天早上提醒我买牛奶', cb, { sessionId: 's1', private: true });
  const history = JSON.stringify(R.assistantFor(fake.llama.base).agent.state.messages);
  const said = calls.join('');
  await R.afterLastTurn();
  expect((await fake.control.requests()).filter(isWarmUp)).toHaveLength(1);
  expect(said).toBe('好的,记下了。');
  expect(calls.join('')).toBe(said);
  expect(JSON.stringify(R.assistantFor(fake.llama.base).agent.state.messages)).toBe(history);
  const { useSchedule } = await import('../../planner/store');
  expect(useSchedule.get().events.some((e) => e.title === '不该有的会')).toBe(false);
});

it.each<[string, Record<string, unknown>]>([
  ['refused by the server', { status: 500 }],
  ['cut off mid-answer', { text: '嗯', cutAfter: 0 }],
  ['ending in an error', { text: '嗯', error: { message: 'slot busy' } }],
  ['still running when the next turn begins', { text: '嗯', delayMs: 10_000 }],
])('a warm-up %s: the next turn works as ever, and the chat hears nothing of it', async (_name, reply) => {
  await fake.control.script({ text: '好的。' }, { text: '不客气。' });
  await fake.control.standing(USER_SAID_TITLE, reply, { singleToken: true });
  const R = await import('./runner');
  const said: string[] = [];
  await R.runChatTurn('明天早上提醒我买牛奶', { onDelta: (p) => said.push(p) }, { sessionId: 's1', private: true });
  const slow = reply.delayMs !== undefined;
  if (slow) await expect.poll(async () => (await fake.control.requests()).filter(isWarmUp).length).toBe(1);
  else await R.afterLastTurn();
  await R.runChatTurn('谢谢', { onDelta: (p) => said.push(p) }, { sessionId: 's1', private: true });
  expect(said.join('')).toBe('好的。不客气。');
  const requests = await fake.control.requests();
  const [warm, next] = [requests.find(isWarmUp)!, requests.filter(isAgentCall)[1]];
  expect(next.status).toBe(200);
  // The server took the warm-up's prompt into its slot as it arrived; the next turn extends it all the
  // same, up to the note's time line.
  const noteTime = (r: Logged) => r.body.messages.at(-1).content.indexOf(`# ${NOW_TITLE}`);
  expect(next.cachedTokens).toBeGreaterThanOrEqual(localRequestTokens({ messages: warm.body.messages.slice(0, -1), tools: warm.body.tools }) + conservativeTokens(warm.body.messages.at(-1).content.slice(0, noteTime(warm))));
  // The next turn stopped a warm-up still running rather than wait for it.
  if (slow) expect(warm.status).toBe(0);
  await R.afterLastTurn();
  if (!slow) expect(info).toHaveBeenCalledWith(expect.stringContaining('预热'), expect.any(String));
});

it.each<[string, number, boolean]>([
  ['a history the next turn keeps as it is gets its warm-up', 102, true],
  ['a history the next turn must compact first (at the message cap) gets none', 104, false],
])('%s', async (_name, earlier, warmed) => {
  await fake.control.standing(SUMMARY_INSTRUCTION.slice(0, 20), { text: '前面聊了很多琐事。' });
  await fake.control.script({ text: '好的。' }, { text: '嗯。' });
  const history = Array.from({ length: earlier }, (_, i) => ({ role: i % 2 ? ('assistant' as const) : ('user' as const), text: `第 ${i} 段闲聊。`, private: true }));
  const { requests } = await turns([{ text: '明天早上提醒我买牛奶' }, { text: '谢谢' }], history);
  // The first turn's one request, then its warm-up or, with none, straight on to the next turn (which compacts).
  expect(isAgentCall(requests[0])).toBe(true);
  expect(isWarmUp(requests[1])).toBe(warmed);
  expect(requests.some((r) => r.body.messages.at(-1).content === SUMMARY_INSTRUCTION)).toBe(!warmed);
});

it.each<[string, Array<{ text: string; private?: boolean }>, number]>([
  // Its transcript is too short for the extractor: it asks nothing, and the slot keeps the turn's own request.
  ['an open turn whose extraction asks nothing', [{ text: '嗯', private: false }, { text: '谢谢', private: false }], 1],
  // The conversation holds a private turn: the extractor is asked with the open transcript alone, which replaces the slot's prompt.
  ['an open turn whose extraction asks with its transcript alone', [{ text: '我最近失眠,别告诉别人' }, { text: '周五晚上我想去看电影,帮我记上', private: false }, { text: '谢谢', private: false }], 2],
  // The extraction asked after the conversation, which stays in the slot: the warm-up adds the next turn's note after it.
  ['an open turn whose extraction follows the conversation', [{ text: '周五晚上我想去看电影,帮我记上', private: false }, { text: '谢谢', private: false }], 1],
])('%s: the next turn still extends what the server last held', async (_name, said, expected) => {
  await fake.control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '无' });
  await fake.control.script({ text: '好的。' }, { text: '记上了。' }, { text: '不客气。' });
  const { requests } = await turns(said);
  // The last turn's own warm-up, if it has one, comes after it.
  const between = requests.slice(0, requests.indexOf(requests.filter(isAgentCall).at(-1)!));
  expect(between.filter(isWarmUp)).toHaveLength(expected);
  const next = requests.filter(isAgentCall).at(-1)!;
  const before = between.at(-1)!;
  expect(next.cachedTokens).toBeGreaterThanOrEqual(before.promptTokens! - localRequestTokens({ messages: [before.body.messages.at(-1)] }));
  expect(next.promptTokens! - next.cachedTokens!).toBeLessThanOrEqual(localRequestTokens({ messages: [next.body.messages.at(-1)] }));
});

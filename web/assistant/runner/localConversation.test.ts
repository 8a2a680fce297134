// @vitest-environment node
// A long offline conversation: the app's turn runner (its own ports, tools, channel and compaction)
// talks to the loopback stand-in of the local model server, started with the context the app gives
// the real one; only the native start of the server is played here. Thirty turns of long texts with tool calls on a busy week: the server, which refuses
// any prompt its context cannot hold, takes every request, because compaction keeps the history
// inside what the system prompt and the tools leave of it.
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { startLlama, type LlamaControl } from '../../../tools/fake-llama/harness';
import { requestTokens, type FakeLlama } from '../../../tools/fake-llama/server.mjs';
import { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE } from '../channels/localTokens';
import { busyWeek, WEEK_T0 } from '../context/testWeek';
import { SUMMARY_INSTRUCTION } from '../history/compaction';
import { EXTRACTION_INSTRUCTION } from '../memory/extract';

let llama: FakeLlama;
let control: LlamaControl;

vi.mock('../localAi', () => ({
  startLocalAi: async () => llama.base,
  localAiBaseUrl: () => llama.base,
  localAiApiKey: () => null,
}));

beforeAll(async () => {
  ({ llama, control } = await startLlama({ ctxSize: LOCAL_CONTEXT_TOKENS }));
});
afterAll(() => llama.close());
beforeEach(async () => {
  await control.control('reset', {});
  // Only the date is pinned: the HTTP stack keeps its real timers.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(WEEK_T0);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

const TURNS = 30;
const day = (i: number) => `2026-03-${String(11 + (i % 15)).padStart(2, '0')}`;
/** What the user says in turn i: a plan with a time, and every third turn a long story around it. */
const said = (i: number) =>
  `第 ${i} 件事:${day(i)} 下午三点和同事开会讨论项目进度,帮我记上。` +
  '最近工作有点多,周一到周五每天都在赶方案,晚上还要照顾家里,感觉时间总是不够用,想听听你的建议。'.repeat(i % 3 === 0 ? 16 : 3);
/** The model's closing answer: a long, friendly text. */
const answer = (i: number) => `记好了第 ${i} 件事。` + '先把最要紧的两件排在上午精力最好的时候,下午留出整块时间开会,晚上别再安排工作。'.repeat(8);

it('thirty local turns with tool calls and long texts: no request is refused, none crowds out the reply', { timeout: 120_000 }, async () => {
  await busyWeek(20, 20, 10);
  const { assistantFor, gateCorpus, runChatTurn } = await import('./runner');
  const { useSchedule } = await import('../../planner/store');
  const { LOCAL_TOOL_TEXTS } = await import('../tools/localDescriptions');
  await control.standing(SUMMARY_INSTRUCTION.slice(0, 20), { text: '用户这几周工作很忙,每天都在赶方案,让我把每次开会都记进日程;他想要安排上的建议。' });
  await control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '无' });

  for (let i = 1; i <= TURNS; i++) {
    const call =
      i % 5 === 0
        ? { id: `q${i}`, name: 'item', arguments: { action: 'query', kind: 'both', range: 'week', asked: true } }
        : { id: `c${i}`, name: 'item', arguments: { action: 'create', kind: 'event', title: `项目会 ${i}`, startAt: `${day(i)}T15:00:00+08:00`, endAt: `${day(i)}T16:00:00+08:00` } };
    await control.script({ toolCalls: [call] }, { text: answer(i) });
    await runChatTurn(said(i), { onDelta: () => {} }, { sessionId: 's1' });
    const last = assistantFor(llama.base).agent.state.messages.at(-1);
    expect(last, `turn ${i}`).toMatchObject({ role: 'assistant', stopReason: 'stop', content: [{ type: 'text', text: answer(i) }] });
  }
  // The memory extraction after each turn runs on by itself.
  await expect.poll(async () => (await control.requests()).filter((r) => JSON.stringify(r.body).includes(EXTRACTION_INSTRUCTION.slice(0, 20))).length, { timeout: 30_000 }).toBe(TURNS);

  const requests = await control.requests();
  expect(requests.map((r) => r.status)).toEqual(requests.map(() => 200));
  const biggest = Math.max(...requests.map((r) => requestTokens(r.body)));
  expect(biggest).toBeLessThanOrEqual(LOCAL_CONTEXT_TOKENS - LOCAL_REPLY_RESERVE);
  // The conversation said far more than the context holds: compaction is what kept it inside.
  const summaries = requests.filter((r) => r.body.messages.at(-1).content === SUMMARY_INSTRUCTION);
  expect(summaries.length).toBeGreaterThan(0);
  const saidTokens = Array.from({ length: TURNS }, (_, i) => said(i + 1) + answer(i + 1)).join('').length;
  expect(saidTokens).toBeGreaterThan(LOCAL_CONTEXT_TOKENS);
  // The agent calls went out with the system prompt first and the seven tools.
  const agentCalls = requests.filter((r) => r.body.tools);
  expect(agentCalls).toHaveLength(2 * TURNS);
  for (const r of agentCalls) expect(r.body.messages[0]).toMatchObject({ role: 'system', content: expect.stringContaining('# 近期日程与待办') });
  expect(agentCalls.every((r) => r.body.tools.length === 7)).toBe(true);
  // The visible-text gate knows the short texts the local model read.
  expect(gateCorpus()).toContain(LOCAL_TOOL_TEXTS.item.description);
  // Every create reached the schedule.
  const created = useSchedule.get().events.filter((e) => e.title.startsWith('项目会 '));
  expect(created).toHaveLength(TURNS - TURNS / 5);
});

// @vitest-environment node
// The local server reads again only what differs from the start of the request before: turn after
// turn, with the clock moving, each request must open with the previous one byte for byte. What
// changes per turn (the time, the schedule and the memory as read now) travels as a note on the
// newest user message, and the stored history never keeps it.
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { startLlama, type LlamaControl } from '../../../tools/fake-llama/harness';
import type { FakeLlama } from '../../../tools/fake-llama/server.mjs';
import { busyWeek, WEEK_T0 } from '../context/testWeek';
import { checkVisibleText } from '../gate/visibleText';

let llama: FakeLlama;
let control: LlamaControl;

vi.mock('../localAi', () => ({
  startLocalAi: async () => llama.base,
  localAiBaseUrl: () => llama.base,
  localAiApiKey: () => null,
}));

beforeAll(async () => {
  ({ llama, control } = await startLlama({ ctxSize: 16384 }));
});
afterAll(() => llama.close());
beforeEach(async () => {
  await control.control('reset', {});
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(WEEK_T0);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

type Wire = { role: string; content: string | null; tool_calls?: unknown[] };
const said = ['明天下午三点提醒我给妈妈打电话', '这周还有哪些待办没做完?', '周五晚上我想去看电影,帮我记上', '谢谢,就这些'];
const MINUTES = 3 * 60_000;

/** Four private turns, three minutes apart, the second with a tool call; the agent's requests in order. */
async function fourTurns() {
  await busyWeek(20, 20, 10);
  const R = await import('./runner');
  await control.script(
    { text: '好的,我记下了。' },
    { toolCalls: [{ id: 'q1', name: 'item', arguments: { action: 'query', kind: 'todo', range: 'week', asked: true } }] },
    { text: '还有三条没做完。' },
    { text: '记上了,周五晚上看电影。' },
    { text: '不客气。' },
  );
  for (const [i, text] of said.entries()) {
    vi.setSystemTime(WEEK_T0 + i * MINUTES);
    await R.runChatTurn(text, { onDelta: () => {} }, { sessionId: 's1', private: true });
  }
  const requests = (await control.requests()).filter((r) => r.body.tools);
  expect(requests.map((r) => r.status)).toEqual([200, 200, 200, 200, 200]);
  return { R, requests };
}

const newestUser = (messages: Wire[]) => messages.map((m) => m.role).lastIndexOf('user');

it('each request opens with the one before it, byte for byte, but for the note on its newest message', { timeout: 60_000 }, async () => {
  const { requests } = await fourTurns();
  for (let i = 1; i < requests.length; i++) {
    const before = requests[i - 1].body;
    const next = requests[i].body;
    expect(next.tools, `request ${i}`).toEqual(before.tools);
    const at = newestUser(before.messages);
    const typed = said.find((t) => (before.messages[at].content as string).startsWith(t))!;
    // Within a turn (after a tool call) the note stays where it was; in the next turn it is gone from that message.
    const sameTurn = newestUser(next.messages) === at;
    const expected = before.messages.map((m: Wire, j: number) => (j === at && !sameTurn ? { ...m, content: typed } : m));
    expect(next.messages.slice(0, before.messages.length), `request ${i}`).toEqual(expected);
    // What the server read again is what came after that.
    expect(requests[i].cachedTokens, `request ${i}`).toBeGreaterThan(0.8 * requests[i - 1].promptTokens!);
  }
  expect(requests.every((r) => r.body.cache_prompt === true)).toBe(true);
});

it('the note reaches the model on the newest message only, with the time as it is now, and the history keeps none of it', { timeout: 60_000 }, async () => {
  const { R, requests } = await fourTurns();
  const last: Wire[] = requests.at(-1)!.body.messages;
  expect(last[0].role).toBe('system');
  expect(last[0].content).not.toMatch(/当前时刻|\[id=|近期日程/);
  const noted = last.filter((m) => typeof m.content === 'string' && m.content.includes('# 当前时刻'));
  expect(noted).toEqual([last.at(-1)]);
  const note = (last.at(-1)!.content as string).slice(said[3].length);
  expect(last.at(-1)!.content).toMatch(new RegExp(`^${said[3]}\\n\\n`));
  expect(note).toContain('# 当前时刻\n2026-03-10 09:09 周二(Asia/Shanghai)');
  expect(note).toContain('[id=e7] 03-10 10:00 评审 7(三楼)');
  expect(note).toContain('- [id=m0] 喜欢周末去爬山,也在学做饭(第 0 条)');
  expect(note).toContain('# 关于 id');
  // Nothing of any note is stored: the agent's history holds what was said, and the chat reads it back.
  const stored = JSON.stringify(R.assistantFor(llama.base).agent.state.messages);
  expect(stored).not.toMatch(/当前时刻|\[id=e7\]|关于 id/);
  for (const text of said) expect(stored).toContain(JSON.stringify(text).slice(1, -1));
});

it('the visible-text gate withholds the note’s lines as the model read them, but the time and the headings', { timeout: 60_000 }, async () => {
  const { R, requests } = await fourTurns();
  const content = requests.at(-1)!.body.messages.at(-1).content as string;
  const lines = content
    .slice(said[3].length)
    .split('\n')
    .filter((l) => l.trim() !== '' && !/^# (当前时刻|关于 id)$|^\d{4}-\d{2}-\d{2} \d{2}:\d{2} 周.\(Asia\/Shanghai\)$/.test(l));
  expect(lines.length).toBeGreaterThan(20);
  const arm = { promptCorpus: R.gateCorpus(), identifiers: R.gateIdentifiers(), userText: '还有什么安排', priorUserTurns: [] };
  const passed = lines.filter((l) => checkVisibleText(`好的,我看了一下:\n${l}\n还有别的吗?`, arm).ok);
  expect(passed).toEqual([]);
});

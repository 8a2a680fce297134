// @vitest-environment node
// Prints, for one offline conversation over the fake local server (a busy week: 20 events, 20 open
// to-dos, 10 facts; the clock three minutes on every turn), how much of each turn's first request
// repeats, from its start, the request the server read before it, which its prompt cache need not
// read again, and how many tokens it reads anew, by the local route's conservative count. Four runs:
// 75 turns of short messages and 30 turns of long ones, each in privacy mode and open (where the
// memory extraction after every turn goes through the server's one slot before the next turn; every
// turn, after its extraction where it has one, is followed by the one-token warm-up that puts the
// next turn's front and note there). The
// floor is what a server without that warm-up would read anew: the previous turn's reply (with its
// tool calls and results), the newest message and the turn's note. A turn after a compaction, or after a step of
// the message cap, starts anew: the front of the conversation changed.
// Run: bench/local-prefix
import { expect, it, vi } from 'vitest';
import { useLlama } from '../../tools/fake-llama/harness';
import { LOCAL_CONTEXT_TOKENS, wireMessageTokens } from '../../web/assistant/channels/localTokens';
import type { WireMessage } from '../../web/assistant/channels/types';
import { USER_SAID_TITLE } from '../../web/assistant/context/localPrompt';
import { busyWeek, WEEK_T0 } from '../../web/assistant/context/testWeek';
import { SUMMARY_INSTRUCTION } from '../../web/assistant/history/compaction';
import { EXTRACTION_INSTRUCTION } from '../../web/assistant/memory/extract';

const fake = useLlama({ ctxSize: LOCAL_CONTEXT_TOKENS });
vi.mock('../../web/assistant/localAi', () => ({
  startLocalAi: async () => fake.llama.base,
  localAiBaseUrl: () => fake.llama.base,
  localAiApiKey: () => null,
  localAiStartFailure: () => null,
}));

const day = (i: number) => `2026-03-${String(11 + (i % 15)).padStart(2, '0')}`;
const STORY = '最近工作有点多,周一到周五每天都在赶方案,晚上还要照顾家里,感觉时间总是不够用,想听听你的建议。';
const short = (i: number) =>
  [`${day(i)} 下午三点和同事开会,帮我记上。`, '这周还有哪些待办没做完?', '最近总觉得时间不够用,有什么办法吗?', `提醒我 ${day(i)} 早上给妈妈打个电话。`][i % 4] + `(第 ${i} 句)`;
const CONVERSATIONS = {
  short: { turns: 75, said: short, reply: (i: number) => `好的,第 ${i} 件我记下了。先把最要紧的排在上午。` },
  long: {
    turns: 30,
    said: (i: number) => short(i) + STORY.repeat(4 + (i % 5)),
    reply: (i: number) => `好的,第 ${i} 件我记下了。` + '先把最要紧的两件排在上午精力最好的时候,下午留出整块时间开会,晚上别再安排工作。'.repeat(4 + (i % 4)),
  },
};
const RANGES: Array<[number, number]> = [
  [2, 10],
  [11, 30],
  [31, 60],
  [61, 75],
];

interface Row {
  turn: number;
  tokens: number;
  share: number;
  fresh: number;
  floor: number;
  /** The front changed before this turn: a compaction, or a step of the message cap. */
  restart: string;
}

const isExtraction = (r: { body: any }) => JSON.stringify(r.body.messages.at(-1)).includes(EXTRACTION_INSTRUCTION.slice(0, 20));
/** The request after a turn that leaves the next turn's front in the slot; it asks for one token. */
const isWarmUp = (r: { body: any }) => r.body.max_tokens === 1;

async function conversation(kind: keyof typeof CONVERSATIONS, privacy: boolean): Promise<Row[]> {
  const { turns, said, reply } = CONVERSATIONS[kind];
  await fake.control.control('reset', {});
  await busyWeek(20, 20, 10);
  const { runChatTurn, afterLastTurn } = await import('../../web/assistant/runner/runner');
  await fake.control.standing(SUMMARY_INSTRUCTION.slice(0, 20), { text: '用户这几周工作很忙,每天都在赶方案,让我把每次开会都记进日程;他想要安排上的建议。' });
  await fake.control.standing(EXTRACTION_INSTRUCTION.slice(0, 20), { text: '无' });
  const rows: Row[] = [];
  let seen = 0;
  let warmUps = 0;
  let previousFront: string | null = null;
  for (let i = 1; i <= turns; i++) {
    vi.setSystemTime(WEEK_T0 + (i - 1) * 180_000);
    const call = { id: `c${i}`, name: 'item', arguments: { action: 'create', kind: 'event', title: `项目会 ${i}`, startAt: `${day(i)}T15:00:00+08:00`, endAt: `${day(i)}T16:00:00+08:00` } };
    if (i % 4 === 1) await fake.control.script({ toolCalls: [call] }, { text: reply(i) });
    else await fake.control.script({ text: reply(i) });
    await runChatTurn(said(i), { onDelta: () => {} }, { sessionId: `bench-${kind}-${privacy}`, private: privacy });
    // The user takes a while to type the next message: the extraction after an open turn, and the
    // warm-up after a turn, are done by then.
    await afterLastTurn();
    if (!privacy) expect((await fake.control.requests()).filter(isExtraction).length).toBe(i);
    warmUps += (await fake.control.requests()).slice(seen).filter(isWarmUp).length;

    const log = await fake.control.requests();
    const turn = log.slice(seen);
    seen = log.length;
    expect(turn.every((r) => r.status === 200)).toBe(true);
    const compacted = turn.some((r) => r.body.messages.at(-1).content === SUMMARY_INSTRUCTION);
    const first = turn.find((r) => r.body.tools && !isExtraction(r) && !isWarmUp(r))!;
    const messages: WireMessage[] = first.body.messages;
    // The first message after the system one (without the note the first turn gives it): when it is not the one before, the front moved.
    const front = JSON.stringify({ ...messages[1], content: String(messages[1].content).split(`\n\n# ${USER_SAID_TITLE}\n`).at(-1) });
    const stepped = !compacted && previousFront !== null && front !== previousFront;
    previousFront = front;
    const newestUser = messages.map((m) => m.role).lastIndexOf('user');
    const previousUser = messages.slice(0, newestUser).map((m) => m.role).lastIndexOf('user');
    const floor = previousUser < 0 || compacted ? first.promptTokens! : messages.slice(previousUser + 1).reduce((n, m) => n + wireMessageTokens(m), 0);
    rows.push({
      turn: i,
      tokens: first.promptTokens!,
      share: first.cachedTokens! / first.promptTokens!,
      fresh: first.promptTokens! - first.cachedTokens!,
      floor,
      restart: compacted ? 'compaction' : stepped ? 'front moved' : '',
    });
  }
  return { rows, warmUps };
}

const pct = (x: number) => `${(x * 100).toFixed(1)}%`;
const mean = (xs: number[]) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : NaN);

function report(title: string, { rows, warmUps }: { rows: Row[]; warmUps: number }): string {
  const counted = rows.filter((r) => r.turn > 1 && !r.restart);
  const lines = [
    '',
    `${title} (20 events, 20 open to-dos, 10 facts; clock +3 min a turn; server context ${LOCAL_CONTEXT_TOKENS}), each turn's first request:`,
    'turn   tokens  repeated     new  floor',
    ...rows.map((r) => [String(r.turn).padStart(4), String(r.tokens).padStart(7), pct(r.share).padStart(8), String(r.fresh).padStart(6), String(r.floor).padStart(6), r.restart ? `  ${r.restart} before this turn` : ''].join('  ')),
  ];
  for (const [from, to] of RANGES) {
    const all = rows.filter((r) => r.turn >= from && r.turn <= to);
    const inRange = all.filter((r) => !r.restart);
    if (all.length === 0) continue;
    const restarts = all.length - inRange.length;
    lines.push(
      `turns ${from}–${to}: ` +
        (inRange.length ? `mean ${pct(mean(inRange.map((r) => r.share)))}, lowest ${pct(Math.min(...inRange.map((r) => r.share)))}` : 'every turn a restart') +
        (restarts ? `; ${restarts} restarts, with them mean ${pct(mean(all.map((r) => r.share)))}, ${Math.round(mean(all.map((r) => r.fresh)))} tokens read anew a turn` : ''),
    );
  }
  const big = counted.filter((r) => r.tokens > 6000);
  lines.push(
    `from turn 2, compactions and front moves aside: mean ${pct(mean(counted.map((r) => r.share)))}, lowest ${pct(Math.min(...counted.map((r) => r.share)))}; ` +
      `over 6k tokens (${big.length} turns): mean ${pct(mean(big.map((r) => r.share)))}; restarts: ${rows.filter((r) => r.restart).map((r) => `${r.turn} (${r.restart})`).join(', ') || 'none'}; ` +
      `cache warm-ups after ${warmUps} of ${rows.length} turns`,
  );
  return lines.join('\n') + '\n';
}

it('prints the share of each turn’s request that repeats the one before', { timeout: 900_000 }, async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  const only = process.env.PREFIX_RUNS?.split(',');
  for (const kind of ['short', 'long'] as const) {
    for (const privacy of [true, false]) {
      const name = `${kind}-${privacy ? 'private' : 'open'}`;
      if (only && !only.includes(name)) continue;
      const run = await conversation(kind, privacy);
      process.stdout.write(report(`${CONVERSATIONS[kind].turns} ${privacy ? 'private' : 'open (memory extraction on)'} local turns of ${kind} messages`, run));
    }
  }
});

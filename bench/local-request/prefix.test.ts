// @vitest-environment node
// Prints, for thirty private turns of one offline conversation over the fake local server (a busy
// week: 20 events, 20 open to-dos, 10 facts; the clock three minutes on every turn), how much of
// each turn's first request repeats the request before it from its start, which the server's prompt
// cache need not read again, and how many tokens it reads anew, by the local route's conservative
// count. The floor is what must be new in any order: the previous turn's reply (with its tool calls
// and results), the newest message and the turn's note. A turn after a compaction starts anew: the
// summary went through the server's one slot in between.
// Run: bench/local-prefix
import { expect, it, vi } from 'vitest';
import { useLlama } from '../../tools/fake-llama/harness';
import type { FakeLlama } from '../../tools/fake-llama/server.mjs';
import { LOCAL_CONTEXT_TOKENS, wireMessageTokens } from '../../web/assistant/channels/localTokens';
import type { WireMessage } from '../../web/assistant/channels/types';
import { busyWeek, WEEK_T0 } from '../../web/assistant/context/testWeek';
import { SUMMARY_INSTRUCTION } from '../../web/assistant/history/compaction';

const fake = useLlama({ ctxSize: LOCAL_CONTEXT_TOKENS });
vi.mock('../../web/assistant/localAi', () => ({
  startLocalAi: async () => fake.llama.base,
  localAiBaseUrl: () => fake.llama.base,
  localAiApiKey: () => null,
}));

const TURNS = 30;
const day = (i: number) => `2026-03-${String(11 + (i % 15)).padStart(2, '0')}`;
/** What the user says: short requests and questions, and every fifth turn a long story. */
const said = (i: number) =>
  [`${day(i)} 下午三点和同事开会,帮我记上。`, '这周还有哪些待办没做完?', '最近总觉得时间不够用,晚上还要照顾家里,有什么办法吗?', `提醒我 ${day(i)} 早上给妈妈打个电话。`][i % 4] +
  (i % 5 === 0 ? '最近工作有点多,周一到周五每天都在赶方案,晚上还要照顾家里,感觉时间总是不够用,想听听你的建议。'.repeat(8) : '') +
  `(第 ${i} 句)`;
const reply = (i: number) => `好的,第 ${i} 件我记下了。` + '先把最要紧的两件排在上午精力最好的时候,下午留出整块时间开会,晚上别再安排工作。'.repeat(4 + (i % 4));

it('prints the share of each turn’s request that repeats the one before', { timeout: 300_000 }, async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  await busyWeek(20, 20, 10);
  const { runChatTurn } = await import('../../web/assistant/runner/runner');
  await fake.control.standing(SUMMARY_INSTRUCTION.slice(0, 20), { text: '用户这几周工作很忙,每天都在赶方案,让我把每次开会都记进日程;他想要安排上的建议。' });

  const rows: string[] = [];
  let seen = 0;
  const shares: number[] = [];
  for (let i = 1; i <= TURNS; i++) {
    vi.setSystemTime(WEEK_T0 + (i - 1) * 180_000);
    const call = { id: `c${i}`, name: 'item', arguments: { action: 'create', kind: 'event', title: `项目会 ${i}`, startAt: `${day(i)}T15:00:00+08:00`, endAt: `${day(i)}T16:00:00+08:00` } };
    if (i % 4 === 1) await fake.control.script({ toolCalls: [call] }, { text: reply(i) });
    else await fake.control.script({ text: reply(i) });
    await runChatTurn(said(i), { onDelta: () => {} }, { sessionId: 'bench', private: true });

    const log = await fake.control.requests();
    const turn = log.slice(seen);
    seen = log.length;
    expect(turn.every((r) => r.status === 200)).toBe(true);
    const compacted = turn.some((r) => r.body.messages.at(-1).content === SUMMARY_INSTRUCTION);
    const first = turn.find((r) => r.body.tools)!;
    const messages: WireMessage[] = first.body.messages;
    const newestUser = messages.map((m) => m.role).lastIndexOf('user');
    const previousUser = messages.slice(0, newestUser).map((m) => m.role).lastIndexOf('user');
    // Everything after the previous turn's own text: its reply, calls and results, the newest message with the note.
    const floor = previousUser < 0 || compacted ? first.promptTokens! : messages.slice(previousUser + 1).reduce((n, m) => n + wireMessageTokens(m), 0);
    const fresh = first.promptTokens! - first.cachedTokens!;
    const share = first.cachedTokens! / first.promptTokens!;
    if (i > 1 && !compacted) shares.push(share);
    rows.push(
      [
        String(i).padStart(4),
        String(turn.length).padStart(4),
        String(first.promptTokens).padStart(7),
        `${(share * 100).toFixed(1)}%`.padStart(8),
        String(fresh).padStart(6),
        String(floor).padStart(6),
        compacted ? '  compaction before this turn' : '',
      ].join('  '),
    );
  }
  const mean = shares.reduce((a, b) => a + b, 0) / shares.length;
  process.stdout.write(
    [
      '',
      `thirty private local turns (20 events, 20 open to-dos, 10 facts; clock +3 min a turn; server context ${LOCAL_CONTEXT_TOKENS}), each turn's first request:`,
      'turn  reqs   tokens  repeated     new  floor',
      ...rows,
      `repeated from turn 2 on, compactions aside: mean ${(mean * 100).toFixed(1)}%, lowest ${(Math.min(...shares) * 100).toFixed(1)}%`,
      '',
    ].join('\n'),
  );
});

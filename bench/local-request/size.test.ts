// Prints the size of the local model's first request of a turn (the system prompt, the seven tools as
// the local route sends them, a user's question with the turn context's note) for an empty, a typical
// and a crowded schedule, by the local route's conservative count, against the server's context.
// For comparison: the same request with the tools' full texts, as the cloud route would send them.
// Run: bench/local-request-size
import { it } from 'vitest';
import { fixedClockQuietConsole } from '../../web/testClock';
import { localRequestTokens } from '../../web/assistant/channels/localTokens';
import { toolSpecs, withTurnNote } from '../../web/assistant/channels/routed';
import { busyWeek, WEEK_T0 } from '../../web/assistant/context/testWeek';

fixedClockQuietConsole(WEEK_T0);

const QUESTION = '帮我看看这周哪天下午有空,我想约王老师喝个咖啡,顺便把季度报告的截止提前到周四。';

it('prints the first local request for 0, 20 and 60 items', async () => {
  const rows: string[] = [];
  for (const n of [0, 20, 60]) {
    const { prompt, tools, C } = await busyWeek(n, n, n);
    const size = C.localPromptSize(prompt, tools, QUESTION);
    const messages = [
      { role: 'system' as const, content: prompt.system },
      { role: 'user' as const, content: withTurnNote(QUESTION, prompt.note) },
    ];
    const full = localRequestTokens({ messages, tools: toolSpecs(tools, 'cloud') });
    const room = C.LOCAL_CONTEXT_TOKENS - C.LOCAL_REPLY_RESERVE - size.total;
    rows.push(
      [String(n).padStart(3), String(size.promptTokens).padStart(8), String(size.toolTokens).padStart(6), String(size.total).padStart(6), String(full).padStart(10), String(room).padStart(13)].join('  '),
    );
  }
  const { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE } = await import('../../web/assistant/channels/localTokens');
  process.stdout.write(
    [
      '',
      `first local request, conservative tokens (server context ${LOCAL_CONTEXT_TOKENS}, reply reserve ${LOCAL_REPLY_RESERVE}; n events, n open to-dos, n facts)`,
      '  n  prompt+q   tools   total  full-texts  left-for-rest',
      ...rows,
      '',
    ].join('\n'),
  );
});

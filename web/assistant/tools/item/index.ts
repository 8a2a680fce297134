// The `item` tool: the assistant's one tool for events and to-dos. Before anything is written it
// checks the times, drops fields that do not belong to the action, refuses ids that point at another
// record, and writes only what the user's words of this turn support.
import type { AgentTool } from '../../agent/types';
import type { AgentPorts } from '../../ports/types';
import { checkTimes, failureResult, setToolTelemetry, toolError, toolProtocolError, type DisplayNote, type ToolOutcome } from '../framework';
import { nounOf, scheduleUnreadable, scheduleUnreadRefusal, textOf, type ItemCtx } from './context';
import { create } from './create';
import { query } from './query';
import { complete, OCCURRENCE_NOT_ON_DAY, OCCURRENCE_NOTE, remove, SKIP_LIST_UNREADABLE } from './remove';
import { ITEM_PARAMETERS, ITEM_TOOL_DESCRIPTION, KNOWN_FIELDS, tierOf, UNKNOWN_LABELS, type ItemArgs } from './schema';
import { SINGLE_OCCURRENCE_TEXT, update } from './update';

export { ITEM_PARAMETERS, ITEM_TOOL_DESCRIPTION, type ItemArgs } from './schema';

export const OCCURRENCE_DROPPED =
  '(occurrenceDay 这次用不上,已丢掉 —— 它只在「改/删一条**重复**日程里的某一次」时有意义,而这次的目标不是那种。别给普通的建条/改条带上它)';
export const AMBIGUITY_DROPPED =
  '(ambiguousNote 已丢掉:它只和 altStartAt 一起显示,单独给没人会看到。拿不准改哪一条或哪个字段时,用 ask 工具问他,或者干脆别动那个字段 —— 不要把疑问写下来照样改)';
const TIME_UNCLEAR_USER = '时间没写清楚,这条没记上';

const appendText = (result: ToolOutcome, text: string) => result.content.push({ type: 'text', text });

function addNote(result: ToolOutcome, note: DisplayNote) {
  const display = result.details.display;
  if (!display) return;
  display.notes = [...(display.notes ?? []), note];
}

async function runAction(c: ItemCtx): Promise<ToolOutcome> {
  const { args, ports, zone } = c;
  if (args.action === 'create' || args.action === 'update') {
    const bad =
      checkTimes([['startAt', args.startAt], ['endAt', args.endAt]], [], zone) ??
      checkTimes([['dueAt', args.dueAt]], [], zone) ??
      checkTimes([['altStartAt', args.altStartAt]], [], zone);
    if (bad) return toolError(bad, TIME_UNCLEAR_USER);
  }
  if (args.occurrenceDay !== undefined) {
    console.info(
      '[item] occurrenceDay 出现:',
      JSON.stringify({ action: args.action, kind: args.kind, hasId: textOf(args.id) !== '', fields: Object.keys(args).sort() }),
    );
  }
  if (args.action === 'query') return query(c);
  if (args.kind === 'both') return toolProtocolError('kind=both 只能用于 action=query');
  if (await scheduleUnreadable(ports)) return scheduleUnreadRefusal();
  if (args.action === 'complete') return complete(c);
  if (args.action === 'delete') return remove(c);
  if (args.action === 'create') return create(c);
  return update(c);
}

const SPECIAL_OCCURRENCE = new Set(['single', 'skipList', 'skip', 'notOnDay']);

// The single-occurrence refusal, the unreadable skip list, a skip and a day refused for the series made use of the day.
function occurrenceUse(result: ToolOutcome): string | null {
  const t = result.content.map((b) => (b.type === 'text' ? b.text : '')).join('');
  if (t.includes(SINGLE_OCCURRENCE_TEXT)) return 'single';
  if (t.includes(SKIP_LIST_UNREADABLE)) return 'skipList';
  if (t.includes(OCCURRENCE_NOTE)) return 'skip';
  if (t.includes(OCCURRENCE_NOT_ON_DAY) || t.startsWith('occurrenceDay(')) return 'notOnDay';
  return null;
}

export function itemTool(ports: AgentPorts): AgentTool<ItemArgs> {
  setToolTelemetry(ports.telemetry);
  return {
    name: 'item',
    label: '日程与待办',
    description: ITEM_TOOL_DESCRIPTION,
    parameters: ITEM_PARAMETERS,
    executionMode: 'sequential',
    async execute(_id, input) {
      const args = { ...(input ?? {}) } as ItemArgs;
      const noun = nounOf(args);
      try {
        const tier = tierOf(args.action, args.kind);
        const offTier = tier ? Object.keys(args).filter((k) => KNOWN_FIELDS.has(k) && !tier.has(k)).sort() : [];
        for (const k of offTier) delete args[k];
        const unknown = Object.keys(args)
          .filter((k) => !KNOWN_FIELDS.has(k))
          .slice(0, 5);
        for (const k of unknown) delete args[k];
        const unknownNames = unknown.map((k) => k.slice(0, 30));

        const c: ItemCtx = { ports, args, noun, zone: ports.clock.timeZone(), now: ports.clock.now() };
        const result = await runAction(c);

        if (unknownNames.length) {
          const labels = unknownNames.map((k) => UNKNOWN_LABELS[k] ?? k).join('、');
          appendText(result, `(这些字段 item 没有,已丢掉:${unknownNames.join('、')} —— ${labels}只能让用户在界面上加;回话里说清没记进去的是哪些)`);
          addNote(result, { tone: 'info', text: `${labels}没记进去 —— 这里还不能加它们,得在界面上加` });
        }
        if (offTier.length) {
          appendText(result, `(这几个字段 action=${args.action} 用不上,已丢掉:${offTier.join('、')} —— 它们属于别的档,填了不会有任何效果;下次别给这一档带上)`);
        }
        const use = occurrenceUse(result);
        if (args.occurrenceDay !== undefined && !(use && SPECIAL_OCCURRENCE.has(use))) appendText(result, OCCURRENCE_DROPPED);
        if ((args.action === 'create' || args.action === 'update') && textOf(args.ambiguousNote) && !textOf(args.altStartAt)) {
          appendText(result, AMBIGUITY_DROPPED);
        }
        return result;
      } catch (err) {
        const kind = args.kind === 'event' ? 'event' : 'todo';
        return failureResult(ports, 'item', noun, err, { kind, action: args.action === 'query' ? 'query' : String(args.action ?? 'update'), title: textOf(args.title) });
      }
    },
  };
}

// The rules over the tool cards of one assistant turn, shown together as a batch: which cards show
// at all, the counts, the one-line headline, the progress text, the undo control, whether the batch
// opens by itself, and how repeated failures are grouped. Pure functions; the batch card renders
// with them and the chat store uses the visibility rule.
import type { DisplayChange, ToolDisplay } from '../tools/framework/results';

export type CardStatus = 'running' | 'done' | 'failed' | 'protocol' | 'interrupted';

/** The parts of a tool card these rules read. */
export interface BatchCard {
  status: CardStatus;
  name: string;
  batchTotal?: number;
  display?: ToolDisplay;
  error?: string;
  args?: unknown;
  undone?: boolean;
  open?: boolean;
}

export interface BatchSummary<C extends BatchCard = BatchCard> {
  items: C[];
  done: C[];
  failed: C[];
  stopped: C[];
  protocol: C[];
  live: C[];
  running: boolean;
  total: number;
}

export const KIND_WORD: Readonly<Record<string, string>> = {
  event: '日程',
  todo: '待办',
  slot: '时间',
  reminder: '提醒',
  memory: '记忆',
  ask: '',
  goal: '目标',
  habit: '习惯',
  focus: '专注',
};

export const ACTION_WORD: Readonly<Record<string, string>> = {
  create: '已创建',
  update: '已改',
  delete: '已删除',
  complete: '已完成',
};
export const MIXED_ACTION_WORD = '已处理';

/** The kind:action pairs whose headline shows a number. */
export const COUNTABLE_PAIRS: ReadonlySet<string> = new Set([
  'event:create',
  'event:update',
  'event:delete',
  'event:complete',
  'todo:create',
  'todo:update',
  'todo:delete',
  'todo:complete',
  'reminder:create',
  'reminder:update',
  'reminder:delete',
  'reminder:complete',
  'memory:create',
  'memory:update',
  'memory:delete',
  'slot:create',
  'slot:update',
]);

const KIND_FROM_TOOL = new Set(['reminder', 'memory', 'slot']);

const writes = (d: ToolDisplay | undefined): boolean => !!d && d.action !== 'query' && d.action !== 'search';

/** A card that is not done, or whose receipt records a write, always counts. */
export const alwaysCounts = (c: BatchCard): boolean => c.status !== 'done' || writes(c.display);

export function batchHasWrite(cards: readonly BatchCard[]): boolean {
  return cards.some((c) => c.status === 'failed' || (c.status === 'done' && writes(c.display)));
}

/** The cards that show: every counting card, and the read cards the user asked for (or, when unsaid, a turn without writes). */
export function visibleCards<C extends BatchCard>(cards: readonly C[]): C[] {
  const hasWrite = batchHasWrite(cards);
  return cards.filter((c) => {
    if (alwaysCounts(c)) return true;
    const asked = c.display?.asked;
    if (asked === true) return true;
    if (asked === false) return false;
    return !hasWrite;
  });
}

const isUndoable = (c: BatchCard) => c.status === 'done' && !!c.display?.undo && c.display.undoable !== false;

export function batchSummary<C extends BatchCard>(cards: readonly C[]): BatchSummary<C> {
  const items = cards.filter(alwaysCounts);
  const by = (s: CardStatus) => items.filter((c) => c.status === s);
  const largest = items.reduce((m, c) => Math.max(m, typeof c.batchTotal === 'number' && Number.isFinite(c.batchTotal) ? c.batchTotal : 0), 0);
  return {
    items,
    done: by('done'),
    failed: by('failed'),
    stopped: by('interrupted'),
    protocol: by('protocol'),
    live: items.filter((c) => isUndoable(c) && !c.undone),
    running: items.some((c) => c.status === 'running'),
    total: Math.max(largest, items.length),
  };
}

export function kindOf(c: BatchCard): string | undefined {
  if (c.display?.kind) return c.display.kind;
  return KIND_FROM_TOOL.has(c.name) ? c.name : undefined;
}

/** The one kind word of a list; empty when kinds differ or are unknown, or fewer cards than expected exist. */
export function kindWord(cards: readonly BatchCard[], expectedTotal?: number): string {
  if (expectedTotal !== undefined && cards.length < expectedTotal) return '';
  if (cards.length === 0) return '';
  const kinds = cards.map(kindOf);
  if (kinds.some((k) => !k)) return '';
  if (new Set(kinds).size !== 1) return '';
  return KIND_WORD[kinds[0]!] ?? '';
}

export function actionWord(cards: readonly BatchCard[]): string {
  const actions = new Set(cards.map((c) => c.display?.action));
  if (actions.size !== 1) return MIXED_ACTION_WORD;
  const [only] = actions;
  return (only !== undefined && ACTION_WORD[only]) || MIXED_ACTION_WORD;
}

/** Repeated failures of one call share a key: a protocol error by tool and arguments, a failure without receipt by its error. */
export function cardGroupKey(c: BatchCard): string | null {
  if (c.status === 'protocol') {
    let args = '?';
    if (c.args !== undefined && c.args !== null) {
      try {
        args = JSON.stringify(c.args) ?? '?';
      } catch {
        args = '?';
      }
    }
    return `proto:${c.name}:${args}`;
  }
  if (c.status === 'failed' && !c.display) return 'fail:' + String(c.error ?? '').trim();
  return null;
}

export function protocolText(protocol: readonly BatchCard[]): string {
  const n = protocol.length;
  if (n === 0) return '';
  if (n === 1) return '有一次调用没被接受';
  if (new Set(protocol.map(cardGroupKey)).size === 1) return `同一次调用试了 ${n} 次,都没被接受`;
  return `${n} 次调用没被接受`;
}

const countable = (c: BatchCard) => COUNTABLE_PAIRS.has(`${kindOf(c)}:${c.display?.action}`);

export function batchHeadline(cards: readonly BatchCard[]): string {
  const s = batchSummary(cards);
  if (s.running) return `正在处理 ${s.total} 条${kindWord(s.items, s.total)}…`;
  const t = s.failed.length + s.stopped.length;
  const p = protocolText(s.protocol);
  const suffix = p ? ' · ' + p : '';
  if (s.done.length === 0) return t === 0 && p ? p : `${t} 条没动${suffix}`;
  const extra = (t > 0 ? ` · ${t} 条没动` : '') + suffix;
  const action = actionWord(s.done);
  const kind = kindWord(s.done);
  return s.done.every(countable) ? `${action} ${s.done.length} 条${kind}${extra}` : `${action}${kind}${extra}`;
}

export function batchProgress(cards: readonly BatchCard[]): string {
  const s = batchSummary(cards);
  return `${s.done.length + s.failed.length + s.protocol.length} / ${s.total}`;
}

export type UndoControl = { kind: 'button'; label: string } | { kind: 'note'; text: string } | null;

export function batchUndo(cards: readonly BatchCard[]): UndoControl {
  const s = batchSummary(cards);
  if (s.running) return null;
  const undoable = s.done.filter(isUndoable);
  if (undoable.length === 0) return null;
  if (s.live.length === 0) {
    const rest = s.done.length - undoable.length;
    return { kind: 'note', text: rest > 0 ? `已撤销 ${undoable.length} 条 · 另 ${rest} 条撤不回来,要改只能自己来` : '已全部撤销' };
  }
  return { kind: 'button', label: s.live.length === undoable.length ? '全部撤销' : `撤销其余 ${s.live.length} 条` };
}

/** A batch with failures, stops, alternatives or an info note is pinned open in the warning colour. */
export function needsAttention(cards: readonly BatchCard[]): boolean {
  const s = batchSummary(cards);
  if (s.failed.length || s.stopped.length) return true;
  return s.items.some((c) => !!c.display?.alternatives || !!c.display?.notes?.some((n) => n.tone === 'info'));
}

/** Whether opening the batch shows anything more than its headline. */
export function hasMoreToShow(cards: readonly BatchCard[]): boolean {
  if (cards.length > 1) return true;
  const d = cards[0]?.display;
  if (!d) return false;
  return !!(d.sub || d.place || d.chips?.length || d.notes?.length || d.changes?.length || d.alternatives);
}

export interface ExpandInput {
  hasMore: boolean;
  /** The user's explicit choice, when made. */
  choice?: boolean;
  pinned: boolean;
  running: boolean;
  laterUserMessage: boolean;
}

export function cardExpanded(i: ExpandInput): boolean {
  if (!i.hasMore) return false;
  if (typeof i.choice === 'boolean') return i.choice;
  if (i.pinned || i.running) return true;
  return !i.laterUserMessage;
}

export interface CardGroup<C extends BatchCard = BatchCard> {
  key: string | null;
  cards: C[];
}

/** In card order; a card joins the group of the first earlier card with its key, which keeps its place. */
export function groupCards<C extends BatchCard>(cards: readonly C[]): CardGroup<C>[] {
  const groups: CardGroup<C>[] = [];
  const byKey = new Map<string, CardGroup<C>>();
  for (const c of cards) {
    const key = cardGroupKey(c);
    const existing = key === null ? undefined : byKey.get(key);
    if (existing) {
      existing.cards.push(c);
      continue;
    }
    const group = { key, cards: [c] };
    groups.push(group);
    if (key !== null) byKey.set(key, group);
  }
  return groups;
}

/** The one change line of a card. */
export function changeOf(c: BatchCard): Pick<DisplayChange, 'to'> & { from?: string } {
  const d = c.display;
  if (!d) return { to: '' };
  const first = d.changes?.[0];
  if (first) return { from: first.from, to: first.to };
  if (d.action === 'complete') return { to: '已完成' };
  return { to: d.time ?? '' };
}

// The texts, icons and tones of a tool card: pure, so the card views and their tests share them.
import type { ToolDisplay } from '../tools/framework/results';

export type CardIcon =
  | 'calendar-days' | 'list-todo' | 'clock-3' | 'bell-ring' | 'sparkles' | 'circle-question-mark' | 'target'
  | 'repeat' | 'timer' | 'info' | 'check' | 'pencil' | 'trash-2' | 'search' | 'tag' | 'flag' | 'sticky-note'
  | 'map-pin';

const KIND: Record<string, { noun: string; icon: CardIcon }> = {
  event: { noun: '日程', icon: 'calendar-days' },
  todo: { noun: '待办', icon: 'list-todo' },
  slot: { noun: '时间', icon: 'clock-3' },
  reminder: { noun: '提醒', icon: 'bell-ring' },
  memory: { noun: '记忆', icon: 'sparkles' },
  ask: { noun: '询问', icon: 'circle-question-mark' },
  goal: { noun: '目标', icon: 'target' },
  habit: { noun: '习惯', icon: 'repeat' },
  focus: { noun: '专注', icon: 'timer' },
};

const VERB: Record<string, string> = {
  query: '清单',
  create: '已创建',
  update: '已更新',
  complete: '已完成',
  delete: '已删除',
  search: '已检索',
};
const SLOT_VERB: Record<string, string> = { create: '已排', update: '已改', delete: '已取消', query: '看了看' };

const ACTION_ICON: Record<string, CardIcon> = {
  query: 'list-todo',
  create: 'check',
  update: 'pencil',
  complete: 'check',
  delete: 'trash-2',
  search: 'search',
};

const CHIP_ICON: Record<string, CardIcon> = {
  bell: 'bell-ring',
  repeat: 'repeat',
  tag: 'tag',
  flag: 'flag',
  note: 'sticky-note',
  clock: 'clock-3',
  place: 'map-pin',
};

export const kindIcon = (kind: string): CardIcon => KIND[kind]?.icon ?? 'info';
export const iconOf = kindIcon;
export const actionIcon = (action: string): CardIcon => ACTION_ICON[action] ?? 'info';
export const chipIcon = (icon: string): CardIcon => CHIP_ICON[icon] ?? 'info';
export const kindNoun = (kind: string): string => KIND[kind]?.noun ?? '条目';

/** A to-do receipt of the slot tool is a reserved time, not a to-do. */
export function effKind(display: Pick<ToolDisplay, 'kind'>, toolName: string): string {
  return display.kind === 'todo' && toolName === 'slot' ? 'slot' : display.kind;
}

export function headline(display: Pick<ToolDisplay, 'kind' | 'action' | 'declined'>, toolName: string): string {
  if (display.declined) return '未采纳';
  const kind = effKind(display, toolName);
  const verb = (kind === 'slot' ? SLOT_VERB[display.action] : undefined) ?? VERB[display.action] ?? '';
  return verb + kindNoun(kind);
}

const RUNNING: Record<string, string> = {
  item: '正在查看日程…',
  ask: '在等你选…',
  reminder: '正在设置提醒…',
  memory: '正在记录…',
};
export const runningLabel = (toolName: string): string => RUNNING[toolName] ?? '正在处理…';

export type ToneKey = 'new' | 'upd' | 'del';
export const toneOf = (action: string): ToneKey => (action === 'update' ? 'upd' : action === 'delete' ? 'del' : 'new');

export interface Tone {
  border: string;
  bg: string;
  tileBg: string;
  tileInk: string;
  ink: string;
  changeBorder: string;
  changeHead: string;
}

const mix = (token: string, pct: number) => `color-mix(in srgb, var(--${token}) ${pct}%, transparent)`;

export const TONE: Readonly<Record<ToneKey, Tone>> = {
  new: {
    border: mix('accent', 30),
    bg: 'var(--accent-ghost)',
    tileBg: 'var(--accent-soft)',
    tileInk: 'var(--accent-deep)',
    ink: 'var(--accent-deep)',
    changeBorder: mix('accent', 20),
    changeHead: 'var(--accent-deep)',
  },
  upd: {
    border: mix('warn', 30),
    bg: 'var(--warn-soft)',
    tileBg: mix('warn', 15),
    tileInk: 'var(--warn-ink)',
    ink: 'var(--warn-ink)',
    changeBorder: mix('warn', 25),
    changeHead: 'var(--warn-ink)',
  },
  del: {
    border: mix('danger', 25),
    bg: 'var(--danger-soft)',
    tileBg: mix('danger', 12),
    tileInk: 'var(--danger-ink)',
    ink: 'var(--danger-ink)',
    changeBorder: mix('danger', 20),
    changeHead: 'var(--danger-ink)',
  },
};

/** A declined receipt changed nothing: neutral colours. */
export const DECLINED_TONE: Tone = {
  border: 'var(--line)',
  bg: 'var(--raised)',
  tileBg: 'var(--raised)',
  tileInk: 'var(--faint)',
  ink: 'var(--faint)',
  changeBorder: 'var(--line)',
  changeHead: 'var(--faint)',
};

export const toneFor = (d: Pick<ToolDisplay, 'action' | 'declined'>): Tone => (d.declined ? DECLINED_TONE : TONE[toneOf(d.action)]);

/** The notes a list receipt may carry that only repeat what its rows show. */
export function derivedNotes(display: Pick<ToolDisplay, 'items'>): string[] {
  const items = display.items;
  if (!items) return [];
  const n = items.length;
  if (n === 0) return ['暂无', '没有找到'];
  return [`共 ${n} 条`, `共 ${n} 段`, `找到 ${n} 条`];
}

export function isDerivedNote(display: Pick<ToolDisplay, 'items' | 'note'>): boolean {
  return display.note !== undefined && derivedNotes(display).includes(display.note);
}

/** Whether a receipt has anything beyond its slim row. */
export function receiptHasMore(d: ToolDisplay, zoneHint = ''): boolean {
  const notesShown = !!d.note && !isDerivedNote(d);
  return !!(
    d.changes?.length ||
    d.time ||
    d.place ||
    d.chips?.length ||
    d.sub ||
    (d.alternatives && d.undo) ||
    d.notes?.length ||
    notesShown ||
    zoneHint ||
    provenanceMarks(d).length
  );
}

export interface ProvenanceMark {
  label: string;
  text: string;
  warn: boolean;
}

export function provenanceMarks(d: Pick<ToolDisplay, 'dueFrom' | 'priorityFrom'>): ProvenanceMark[] {
  const marks: ProvenanceMark[] = [];
  if (d.dueFrom === 'unverified') marks.push({ label: '时间', text: '没核过 —— 没有你的原话可对', warn: true });
  else if (d.dueFrom === 'turn') marks.push({ label: '时间', text: '按你这轮别处的话对上的,不是这半句里说的', warn: false });
  if (d.priorityFrom === 'unverified') marks.push({ label: '优先级', text: '没核过 —— 这一轮没听见你说', warn: true });
  return marks;
}

const ISO_WITH_ZONE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?(Z|([+-])(\d{2}):?(\d{2}))$/;

/** Minutes east of UTC written in an ISO text, or null when it names none. */
export function writtenOffset(text: string): number | null {
  const m = ISO_WITH_ZONE.exec(text.trim());
  if (!m) return null;
  if (m[6] === 'Z') return 0;
  const minutes = Number(m[8]) * 60 + Number(m[9]);
  return m[7] === '-' ? -minutes : minutes;
}

function zoneLabel(offset: number): string {
  const sign = offset < 0 ? '−' : '+';
  const abs = Math.abs(offset);
  const h = Math.floor(abs / 60);
  const min = abs % 60;
  return `UTC${sign}${h}${min ? ':' + String(min).padStart(2, '0') : ''}`;
}

/** Tells the user the time was written in another zone than his device's. */
export function zoneHint(args: unknown): string {
  if (!args || typeof args !== 'object' || Array.isArray(args)) return '';
  const a = args as Record<string, unknown>;
  if (a.allDay === true) return '';
  const text = typeof a.dueAt === 'string' ? a.dueAt : typeof a.startAt === 'string' ? a.startAt : '';
  if (!text) return '';
  const written = writtenOffset(text);
  const at = Date.parse(text);
  if (written === null || !Number.isFinite(at)) return '';
  const device = -new Date(at).getTimezoneOffset();
  if (device === written) return '';
  const m = ISO_WITH_ZONE.exec(text.trim())!;
  return `原文按 ${zoneLabel(written)}:${Number(m[2])}月${Number(m[3])}日 ${m[4]}:${m[5]}`;
}

export const ARG_CLIP = 120;

export interface ArgRow {
  name: string;
  value: string;
  clipped: boolean;
  full?: string;
}

/** One row per present argument; long values are cut. */
export function argRows(args: unknown): ArgRow[] {
  if (!args || typeof args !== 'object' || Array.isArray(args)) return [];
  const rows: ArgRow[] = [];
  for (const [name, v] of Object.entries(args as Record<string, unknown>)) {
    if (v === undefined) continue;
    let value: string;
    if (typeof v === 'string') value = v === '' ? "''(空字符串)" : v;
    else if (v === null) value = 'null';
    else if (typeof v === 'object') {
      try {
        value = JSON.stringify(v);
      } catch {
        value = String(v);
      }
    } else value = String(v);
    if (value.length > ARG_CLIP) rows.push({ name, value: value.slice(0, ARG_CLIP), clipped: true, full: value.slice(0, ARG_CLIP) + '…(太长,已截断)' });
    else rows.push({ name, value, clipped: false });
  }
  return rows;
}

export const argCount = (args: unknown): number =>
  args && typeof args === 'object' && !Array.isArray(args) ? Object.values(args).filter((v) => v !== undefined).length : 0;

export const FAILED_FALLBACK = '出错了,再说一次试试';
export const PROTOCOL_FALLBACK = '给出的条件没对上,这一次没有执行。';
export const INTERRUPTED_TEXT = '这一轮停了,这条没有写进去';

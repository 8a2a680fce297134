// The focus store: at most one running session, the finished records and the break after a
// pomodoro. Only the main window hydrates it and runs its ticker.
import { get, writable, type Readable } from 'svelte/store';
import { openRepo, SerialWriter, type KvRepo } from '../../shell/store';
import { isNumber, isRecord, keepEntries } from '../../shell/store/storedShape';
import { push } from '../../shell/toast/toastStore';
import { callRecordHook, focusToastScheduler } from './hooks';
import { nextFocusId } from './ids';
import {
  ABANDONED_TEXT,
  BREAK_OVER_HOLD_MS,
  BREAK_OVER_TEXT,
  DELETE_RECORD_LABEL,
  HIDDEN_GAP_MS,
  MIN_RECORD_MS,
  NEXT_POMODORO_TEXT,
  PERSIST_EVERY_MS,
  POMODORO_MIN,
  RECORD_REMOVED_TEXT,
  TICK_MS,
  TOO_SHORT_TEXT,
  VISIBLE_GAP_MS,
  focusEndText,
  type ActiveFocus,
  type FinishResult,
  type FocusEndedBy,
  type FocusMode,
  type FocusRecord,
  isStoredFocusRecord,
} from './model';
import { breakLeftMs, focusElapsedMs } from './stats';

export interface FocusState {
  records: FocusRecord[];
  active: ActiveFocus | null;
  breakAt: number | null;
  hydrated: boolean;
}

export interface FocusSave {
  records?: FocusRecord[];
  active?: ActiveFocus | null;
  breakAt?: number | null;
}

export interface StartOptions {
  mode: FocusMode;
  plannedMin?: number;
  byUser?: boolean;
  todoId?: string;
}

const state = writable<FocusState>({ records: [], active: null, breakAt: null, hydrated: false });
export const focusState: Readable<FocusState> = { subscribe: state.subscribe };

let repo: KvRepo | null = null;
let hydration: Promise<void> | null = null;
// When the ticker last saved the running session; null when nothing runs.
let lastSave: number | null = null;

const now0 = () => Date.now();
const current = () => get(state);
const patch = (p: Partial<FocusState>) => state.update((s) => ({ ...s, ...p }));

async function save(part: FocusSave): Promise<void> {
  if (!current().hydrated || !repo) {
    console.warn('[focus] 还没读完就想写,已拦下');
    return;
  }
  try {
    if ('records' in part) await repo.set('focusRecords', part.records);
    if ('active' in part) await repo.set('focusActive', part.active);
    if ('breakAt' in part) await repo.set('focusBreakAt', part.breakAt);
  } catch (err) {
    console.error('[focus] 保存失败', err);
    throw err;
  }
}

const writer = new SerialWriter<[FocusSave], void>(save, '专注');

/** Queues a save; the writer reports a failure, the in-memory state stays. */
function persist(part: FocusSave): void {
  writer.run(part).catch(() => {});
}

/** Reads the stored state once; `source` replaces the app's repository (tests, tools). */
export function hydrate(source?: KvRepo): Promise<void> {
  hydration ??= load(source);
  return hydration;
}

async function load(source?: KvRepo): Promise<void> {
  let stored: { records: unknown; active: unknown; breakAt: unknown };
  try {
    const r = source ?? (await openRepo());
    stored = { records: await r.get('focusRecords'), active: await r.get('focusActive'), breakAt: await r.get('focusBreakAt') };
    repo = r;
  } catch (err) {
    console.error('[focus] 读取失败,本次进入只读', err);
    return;
  }
  const now = now0();
  const records = keepEntries<FocusRecord>('focus', 'focusRecords', stored.records, isStoredFocusRecord) ?? [];
  if (stored.breakAt != null && !isNumber(stored.breakAt)) console.warn('[focus] 存着的 "focusBreakAt" 不是数字,当作没有休息', stored.breakAt);
  const keepBreak = isNumber(stored.breakAt) && breakLeftMs(stored.breakAt as number, now) > 0;
  const breakAt = keepBreak ? (stored.breakAt as number) : null;
  patch({ records, breakAt, hydrated: true });
  if (stored.breakAt != null && !keepBreak) persist({ breakAt: null });

  const session = restoreSession(stored.active);
  if (session) {
    patch({ active: session });
    finish('lost', session.lastTick);
  } else if (stored.active != null) {
    console.warn('[focus] 上次那段没有 lastTick,不写 lost 记录(不编结束时刻)');
    persist({ active: null });
  }
}

// Members of the wrong type take their default; without numeric times there is nothing to record.
function restoreSession(raw: unknown): ActiveFocus | null {
  if (!isRecord(raw)) return null;
  const s = raw as Partial<ActiveFocus>;
  if (!isNumber(s.lastTick) || !isNumber(s.startAt)) return null;
  const startAt = s.startAt as number;
  const lastTick = s.lastTick as number;
  const plannedMs = isNumber(s.plannedMs) ? s.plannedMs! : null;
  const mode: FocusMode = s.mode === 'pomodoro' || s.mode === 'stopwatch' ? s.mode : plannedMs != null ? 'pomodoro' : 'stopwatch';
  return {
    startAt,
    lastTick,
    mode,
    plannedMs,
    byUser: s.byUser !== false,
    pausedAt: isNumber(s.pausedAt) ? s.pausedAt! : null,
    pausedMs: isNumber(s.pausedMs) ? s.pausedMs! : 0,
    ...(typeof s.todoId === 'string' && s.todoId ? { todoId: s.todoId } : {}),
  };
}

export function start(options: StartOptions, now: number = now0()): boolean {
  if (current().active) return false;
  if (current().breakAt != null) {
    patch({ breakAt: null });
    persist({ breakAt: null });
  }
  const pomodoro = options.mode === 'pomodoro';
  const session: ActiveFocus = {
    startAt: now,
    lastTick: now,
    mode: options.mode,
    plannedMs: pomodoro ? Math.max(1, options.plannedMin || POMODORO_MIN) * 60_000 : null,
    byUser: options.byUser ?? true,
    pausedAt: null,
    pausedMs: 0,
    ...(options.todoId ? { todoId: options.todoId } : {}),
  };
  patch({ active: session });
  persist({ active: session });
  lastSave = now;
  if (pomodoro && session.byUser) focusToastScheduler().scheduleFocusDoneToast(now + session.plannedMs!);
  return true;
}

/** One beat of the ticker. */
export function tick(now: number = now0(), visible: boolean = pageVisible()): FinishResult | null {
  const { breakAt } = current();
  if (breakAt != null && breakLeftMs(breakAt, now) === 0) {
    patch({ breakAt: null });
    persist({ breakAt: null });
    push({
      text: BREAK_OVER_TEXT,
      icon: 'bell',
      actions: [{ label: NEXT_POMODORO_TEXT, onAction: () => start({ mode: 'pomodoro', plannedMin: POMODORO_MIN }) }],
      holdMs: BREAK_OVER_HOLD_MS,
    });
  }
  const s = current().active;
  if (!s) return null;
  if (now - s.lastTick > (visible ? VISIBLE_GAP_MS : HIDDEN_GAP_MS)) return finish('sleep', s.lastTick);
  if (s.plannedMs != null && focusElapsedMs(s, now) >= s.plannedMs) return finish('done', s.startAt + s.plannedMs + s.pausedMs);
  // Also while paused, so that a paused session is never taken for sleep.
  const next = { ...s, lastTick: now };
  patch({ active: next });
  if (lastSave == null || now - lastSave >= PERSIST_EVERY_MS) {
    persist({ active: next });
    lastSave = now;
  }
  return null;
}

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState === 'visible';
}

function finish(reason: FocusEndedBy, endAt: number): FinishResult | null {
  const s = current().active;
  if (!s) return null;
  const end = s.pausedAt != null ? Math.min(endAt, s.pausedAt) : endAt;
  const duration = end - s.startAt - s.pausedMs;
  patch({ active: null });
  lastSave = null;
  focusToastScheduler().cancelFocusDoneToast();

  if (duration < MIN_RECORD_MS) {
    persist({ active: null });
    push({ text: TOO_SHORT_TEXT, icon: 'bell', ttl: 8000 });
    return { recorded: false, text: TOO_SHORT_TEXT };
  }
  const taken = new Set(current().records.map((r) => r.id));
  const record: FocusRecord = {
    id: nextFocusId((id) => taken.has(id)),
    startAt: new Date(s.startAt).toISOString(),
    endAt: new Date(end).toISOString(),
    endedBy: reason,
    mode: s.mode,
    pausedMs: s.pausedMs,
    ...(s.todoId ? { todoId: s.todoId } : {}),
  };
  const records = [record, ...current().records];
  patch({ records });
  persist({ records, active: null });
  callRecordHook(record, s);
  push({
    text: focusEndText(record),
    icon: 'bell',
    actions: [{ label: DELETE_RECORD_LABEL, onAction: () => remove(record.id) }],
    holdMs: 12000,
  });
  if (reason === 'done' && s.mode === 'pomodoro') {
    patch({ breakAt: end });
    persist({ breakAt: end });
  }
  return { recorded: true, record };
}

/** The user ends the session. */
export function stop(now: number = now0()): FinishResult | null {
  return finish('stopped', now);
}

export function pause(now: number = now0()): boolean {
  const s = current().active;
  if (!s || s.pausedAt != null) return false;
  const next = { ...s, pausedAt: now };
  patch({ active: next });
  persist({ active: next });
  lastSave = now;
  focusToastScheduler().cancelFocusDoneToast();
  return true;
}

export function resume(now: number = now0()): boolean {
  const s = current().active;
  if (!s || s.pausedAt == null) return false;
  const next: ActiveFocus = { ...s, pausedMs: s.pausedMs + Math.max(0, now - s.pausedAt), pausedAt: null, lastTick: now };
  patch({ active: next });
  persist({ active: next });
  lastSave = now;
  if (next.plannedMs != null && next.byUser) {
    const remaining = next.plannedMs - (now - next.startAt - next.pausedMs);
    if (remaining > 0) focusToastScheduler().scheduleFocusDoneToast(now + remaining);
  }
  return true;
}

/** Drops the running session without a record; the undo records it as stopped at this moment. */
export function abandon(now: number = now0()): void {
  const s = current().active;
  if (!s) return;
  patch({ active: null });
  lastSave = null;
  focusToastScheduler().cancelFocusDoneToast();
  persist({ active: null });
  push({
    text: ABANDONED_TEXT,
    icon: 'undo',
    actions: [
      {
        label: '撤销',
        undo: true,
        onAction: () => {
          if (current().active) return;
          patch({ active: s });
          finish('stopped', now);
        },
      },
    ],
    holdMs: 12000,
  });
}

export function skipBreak(): void {
  if (current().breakAt == null) return;
  patch({ breakAt: null });
  persist({ breakAt: null });
}

/** Sets (or, without an id, removes) the running session's to-do. */
export function linkTodo(todoId?: string | null): boolean {
  const s = current().active;
  if (!s) return false;
  const { todoId: _old, ...rest } = s;
  const next: ActiveFocus = todoId ? { ...rest, todoId } : rest;
  patch({ active: next });
  persist({ active: next });
  lastSave = Date.now();
  return true;
}

export function remove(recordId: string): void {
  const record = current().records.find((r) => r.id === recordId);
  if (!record) return;
  const records = current().records.filter((r) => r.id !== recordId);
  patch({ records });
  persist({ records });
  push({
    text: RECORD_REMOVED_TEXT,
    icon: 'undo',
    actions: [
      {
        label: '撤销',
        undo: true,
        onAction: () => {
          if (current().records.some((r) => r.id === recordId)) return;
          const back = [record, ...current().records];
          patch({ records: back });
          persist({ records: back });
        },
      },
    ],
  });
}

/** Installs the records that synchronisation merged, and saves them. */
export function applySync(records: FocusRecord[]): Promise<void> {
  patch({ records });
  return writer.run({ records });
}

/** Saves the whole focus state now; resolves once written (and everything queued before it). */
export function flushFocus(): Promise<void> {
  const { records, active, breakAt } = current();
  return writer.run({ records, active, breakAt });
}

let ticker: ReturnType<typeof setInterval> | null = null;

/** One interval calling `tick`; a second call replaces the first. */
export function startFocusTicker(periodMs: number = TICK_MS): () => void {
  if (ticker) clearInterval(ticker);
  const mine = setInterval(() => tick(), periodMs);
  ticker = mine;
  return () => {
    clearInterval(mine);
    if (ticker === mine) ticker = null;
  };
}

export const useFocus = {
  subscribe: focusState.subscribe,
  hydrate,
  start,
  tick,
  stop,
  pause,
  resume,
  abandon,
  skipBreak,
  linkTodo,
  remove,
  applySync,
};

// The mini bar's line: what Enter, Escape and the result card's buttons do, as a small store that
// the page component only draws. Everything the bar captures goes to the main window; the bar
// itself writes nothing.
import { get, writable, type Readable } from 'svelte/store';
import { classifyInput, TIME_ONLY_TEXT } from '../../assistant/input';
import type { ItemDraft } from '../../planner/draft';
import type { ItemSource } from '../../planner/schedule';
import type { Platform, RemoveKind } from '../../platform/types';
import { MINI_ADD_FAILED, MINI_ADD_TIMEOUT } from '../../platform/miniAdd';
import { dayjs } from '../../shell/dates';
import type { QuotaLevel } from '../../shell/prefs/quota';

export const MINI_PLACEHOLDER = '记一条待办 ——「明天 3 点交周报」;「:」开头是聊天';
export const MINI_HINT_CHIP = 'Esc 隐藏 · Ctrl+Enter 主窗';
export const MINI_OFFLINE_CHIP = '离线';
export const MINI_QUOTA_NEAR_CHIP = '今日额度快用完了';
export const MINI_QUOTA_OUT_CHIP = '今日云端额度已用完';
export const MINI_ADD_FAILED_TEXT = '没记上 —— 主窗没接住这一下。再按一次回车,或者展开主窗记。';
export const MINI_RESULT_LABEL = 'Mivo · 刚刚';
export const MINI_RESULT_PREFIX = '加好了 —— ';
export const MINI_NOTHING_SCHEDULED = '未安排';

/** "M月D日 HH:mm" of the start, else of the due time, else "未安排"; then a space and the title. */
export function miniResultLine(draft: Pick<ItemDraft, 'title' | 'startAt' | 'dueAt'>): string {
  const at = draft.startAt ?? draft.dueAt;
  const when = at ? dayjs(at).format('M月D日 HH:mm') : MINI_NOTHING_SCHEDULED;
  return `${when} ${draft.title}`;
}

/** The chip for today's cloud quota: only when it is nearly or wholly used up. */
export function quotaChip(level: QuotaLevel): string | null {
  if (level === 'near') return MINI_QUOTA_NEAR_CHIP;
  if (level === 'out') return MINI_QUOTA_OUT_CHIP;
  return null;
}

export function miniSource(now: Date): ItemSource {
  return { kind: 'mini', at: now.toISOString() };
}

/**
 * The main window's own reason for refusing, when it gave one in words. The bar's request codes
 * (no answer in time, an answer without an id) are no reason a person can read.
 */
export function refusalReason(error: unknown): string | null {
  const raw = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  // An error thrown in the main window travels as its text form, "Error: …".
  const text = raw.replace(/^Error: /, '').trim();
  if (!text || text === MINI_ADD_TIMEOUT || text === MINI_ADD_FAILED) return null;
  return text;
}

export interface MiniResult {
  id: string;
  draft: ItemDraft;
}

export interface MiniBarState {
  text: string;
  result: MiniResult | null;
  /** The warning card's text; shown only while there is no result card. */
  reject: string | null;
  /** What the main window said when it refused, if it said anything readable. */
  rejectReason: string | null;
  busy: boolean;
}

export type MiniPort = Pick<Platform, 'kind' | 'addDraftInMain' | 'removeInMain' | 'sayInMain' | 'showMain' | 'hideWindow'>;

export interface MiniBarDeps {
  platform: MiniPort;
  now?: () => Date;
}

const EMPTY: MiniBarState = { text: '', result: null, reject: null, rejectReason: null, busy: false };

export function createMiniBar(deps: MiniBarDeps) {
  const now = deps.now ?? (() => new Date());
  const state = writable<MiniBarState>({ ...EMPTY });
  const patch = (p: Partial<MiniBarState>) => state.update((s) => ({ ...s, ...p }));
  const read = () => get(state);
  const p = deps.platform;
  const quiet = (run: () => Promise<unknown>) => {
    try {
      void run().catch(() => {});
    } catch {
      // A platform call that throws before it has a promise is as silent as one that rejects.
    }
  };

  /** Every change of the line drops the result card and the warning. */
  function input(text: string): void {
    patch({ text, result: null, reject: null, rejectReason: null });
  }

  async function submit(): Promise<void> {
    const s = read();
    const line = s.text.trim();
    if (!line || s.busy) return;
    const kind = classifyInput(line);
    if (kind.kind === 'talk') {
      if (!kind.carry) return;
      // Handed over at once: the main window shows the chat, and a failure is not reported.
      patch({ text: '' });
      quiet(() => p.sayInMain(kind.carry));
      return;
    }
    if (kind.onlyTime) {
      patch({ reject: TIME_ONLY_TEXT, rejectReason: null });
      return;
    }
    patch({ busy: true, reject: null, rejectReason: null });
    const draft = kind.draft;
    try {
      const id = await p.addDraftInMain(draft, miniSource(now()));
      // The add may wait seconds for the main window: a line typed meanwhile is the user's next one.
      patch({ result: { id, draft }, ...(read().text === s.text ? { text: '' } : {}) });
    } catch (e) {
      patch({ reject: MINI_ADD_FAILED_TEXT, rejectReason: refusalReason(e) });
    } finally {
      patch({ busy: false });
    }
  }

  function undo(): void {
    const r = read().result;
    if (!r) return;
    const kind: RemoveKind = r.draft.kind === 'todo' ? 'todo' : 'event';
    quiet(() => p.removeInMain(kind, r.id));
    patch({ text: r.draft.title, result: null });
  }

  function edit(): void {
    const r = read().result;
    if (!r) return;
    patch({ text: r.draft.title, result: null });
  }

  /** Escape: the card goes first, then the text, then the bar itself. */
  function escape(): void {
    const s = read();
    if (s.result) patch({ result: null });
    else if (s.text) patch({ text: '', reject: null, rejectReason: null });
    else quiet(() => p.hideWindow());
  }

  /** Ctrl+Enter: up comes the main window, and (inside the shell) the bar goes once it is there. */
  function openMain(): Promise<void> {
    return p.showMain().then(
      () => {
        if (p.kind === 'native') quiet(() => p.hideWindow());
      },
      () => {},
    );
  }

  /** Dropped files join the line by name, so a to-do can be about them. */
  function dropFiles(paths: string[]): void {
    const names = paths.map((path) => path.split('/').filter(Boolean).pop() ?? '').filter(Boolean);
    if (!names.length) return;
    const text = read().text;
    input((text && !/\s$/.test(text) ? text + ' ' : text) + names.join(' '));
  }

  return {
    subscribe: state.subscribe as Readable<MiniBarState>['subscribe'],
    get: read,
    input,
    submit,
    undo,
    edit,
    escape,
    openMain,
    dropFiles,
  };
}

export type MiniBarModel = ReturnType<typeof createMiniBar>;



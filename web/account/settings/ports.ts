// What the settings pages use from stores built elsewhere: the offline model, the memory store, the
// chat store's deleted sessions and the assistant's reset; the data export and clear-all register
// themselves at the main window's start. Until they have, the actions say they cannot run instead of
// pretending to have worked.
import { derived, writable, type Readable } from 'svelte/store';
import { useChat } from '../../assistant/chat';
import { DELETED_RETENTION_DAYS, trimmedNoteText } from '../../assistant/chat/texts';
import { installLocalAi, refreshLocalAiReady } from '../../assistant/localAi/instance';
import { LocalAiStore } from '../../assistant/localAi/store';
import { LOCAL_AI_SIZE_TEXT } from '../../assistant/localAi/texts';
import { MemoryStore } from '../../assistant/memory/store';
import type { MemoryFact } from '../../assistant/ports/types';
import type { ExportArtifactLike } from '../sync/display';

export interface LocalAiView {
  ready: boolean;
  busy: boolean;
  /** -1 while unknown. */
  pct: number;
  stage: string;
  /** False in a build that has no model to download. */
  downloadable: boolean;
}

export interface LocalAiPort {
  state: Readable<LocalAiView>;
  refreshReady(): Promise<boolean>;
  /** Answers whether the install succeeded; reports its own failure. */
  install(): Promise<boolean>;
  sizeText: string;
}

export interface MemoryPort {
  facts: Readable<readonly MemoryFact[]>;
  add(text: string): unknown;
  update(id: string, text: string): unknown;
  remove(id: string): MemoryFact | null;
  restore(fact: MemoryFact): unknown;
}

export interface DeletedSession {
  id: string;
  title: string;
  /** Epoch ms of the deletion. */
  deletedAt: number;
}

export interface ChatPort {
  /** The deleted sessions, newest deletion first. */
  deleted: Readable<readonly DeletedSession[]>;
  /** Sum of the sessions' trimmed message counts. */
  trimmedTotal: Readable<number>;
  restoreSession(id: string): unknown;
  purgeSession(id: string): unknown;
  trimmedNoteText(n: number): string;
  /** A session's title by id, for the memory provenance line; null when unknown. */
  sessionTitle(id: string): string | null;
  retentionDays: number;
}


export interface ExportOutcome {
  /** The files saved. */
  artifacts: ExportArtifactLike[];
  /** The files that could not be saved, with the reason. */
  unsaved: { label: string; reason: string }[];
  /** Stores whose save failed before the export read them. */
  failed: string[];
  trimmed: number | null;
}

export interface DataPort {
  exportAll(): Promise<ExportOutcome>;
  clearAllData(): Promise<void>;
}

export const EXPORT_NOT_BUILT = '这个构建还不能导出数据';
export const CLEAR_NOT_BUILT = '这个构建还不能清除全部数据';

// Sessions deleted within the retention window, newest deletion first.
const chats: ChatPort = {
  deleted: derived(useChat, (s) =>
    s.sessions
      .filter((x) => x.deletedAt)
      .map((x) => ({ id: x.id, title: x.title, deletedAt: Date.parse(x.deletedAt as string) }))
      .sort((a, b) => b.deletedAt - a.deletedAt),
  ),
  trimmedTotal: derived(useChat, (s) => s.sessions.reduce((n, x) => n + (x.trimmed ?? 0), 0)),
  restoreSession: (id) => useChat.restoreSession(id),
  purgeSession: (id) => useChat.purgeSession(id),
  trimmedNoteText,
  sessionTitle: (id) => useChat.get().sessions.find((x) => x.id === id)?.title ?? null,
  retentionDays: DELETED_RETENTION_DAYS,
};

const noData: DataPort = {
  exportAll: () => Promise.reject(new Error(EXPORT_NOT_BUILT)),
  clearAllData: () => Promise.reject(new Error(CLEAR_NOT_BUILT)),
};

export interface SettingsPorts {
  localAi: LocalAiPort;
  memory: MemoryPort;
  chats: ChatPort;
  data: DataPort | null;
  /** The next turn builds the assistant again (after the offline model became ready). */
  resetAssistant: () => void;
}

const localAi: LocalAiPort = { state: LocalAiStore, refreshReady: refreshLocalAiReady, install: installLocalAi, sizeText: LOCAL_AI_SIZE_TEXT };

// Manual facts carry where they came from, so the card can say "刚刚记下" rather than "no source".
const memory: MemoryPort = {
  facts: derived(MemoryStore, (s) => s.facts),
  add: (text) => MemoryStore.add(text, { source: { at: new Date().toISOString(), kind: 'manual' } }),
  update: (id, text) => MemoryStore.update(id, text),
  remove: (id) => MemoryStore.remove(id),
  restore: (fact) => MemoryStore.restore(fact),
};

// The assistant is loaded with the first chat turn; resetting it loads nothing the page does not have.
const resetAssistant = (): void =>
  void import('../../assistant/runner/runner').then(
    (r) => r.resetAssistant(),
    (e) => console.warn('[settings] 助手没能重建', e),
  );

const registered = writable<SettingsPorts>({ localAi, memory, chats, data: null, resetAssistant });

export const settingsPorts: Readable<SettingsPorts> = { subscribe: registered.subscribe };

export function registerSettingsPorts(patch: Partial<SettingsPorts>): void {
  registered.update((p) => ({ ...p, ...patch }));
}

export const chatsOf = (p: SettingsPorts): ChatPort => p.chats;
export const dataOf = (p: SettingsPorts): DataPort => p.data ?? noData;

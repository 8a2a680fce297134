// What the settings pages use from stores built elsewhere: the offline model and the memory store,
// and the chat store's deleted sessions and the data export and clear-all, which register themselves
// here when their modules load. Until they have, the pages show the honest empty state (no deleted
// chats) and actions that cannot run say so instead of pretending to have worked.
import { derived, readable, writable, type Readable } from 'svelte/store';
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
  artifacts: ExportArtifactLike[];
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

const noChats: ChatPort = {
  deleted: readable([]),
  trimmedTotal: readable(0),
  restoreSession: () => false,
  purgeSession: () => false,
  trimmedNoteText: (n) => `有 ${n} 条较早的对话消息已按上限裁掉,导出里没有它们`,
  sessionTitle: () => null,
  retentionDays: 30,
};

const noData: DataPort = {
  exportAll: () => Promise.reject(new Error(EXPORT_NOT_BUILT)),
  clearAllData: () => Promise.reject(new Error(CLEAR_NOT_BUILT)),
};

export interface SettingsPorts {
  localAi: LocalAiPort;
  memory: MemoryPort;
  chats: ChatPort | null;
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

const registered = writable<SettingsPorts>({ localAi, memory, chats: null, data: null, resetAssistant: () => {} });

export const settingsPorts: Readable<SettingsPorts> = { subscribe: registered.subscribe };

export function registerSettingsPorts(patch: Partial<SettingsPorts>): void {
  registered.update((p) => ({ ...p, ...patch }));
}

export const chatsOf = (p: SettingsPorts): ChatPort => p.chats ?? noChats;
export const dataOf = (p: SettingsPorts): DataPort => p.data ?? noData;

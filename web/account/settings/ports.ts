// What the settings pages use from stores built elsewhere: the offline model, the memory store, the
// chat store's deleted sessions and the data export and clear-all. Each store registers itself here
// when its module loads; until then the pages show the honest empty state (nothing remembered, no
// deleted chats) and actions that cannot run say so instead of pretending to have worked.
import { readable, writable, type Readable } from 'svelte/store';
import { platform } from '../../platform/platform';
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

// Until the offline model's store registers, the platform's own calls stand behind the same port.
function platformLocalAi(): LocalAiPort {
  const state = writable<LocalAiView>({ ready: false, busy: false, pct: -1, stage: '' });
  const set = (p: Partial<LocalAiView>) => state.update((s) => ({ ...s, ...p }));
  async function refreshReady(): Promise<boolean> {
    try {
      const s = await platform.localAi.status();
      const ready = s.runtime_ready && s.model_ready;
      set({ ready });
      return ready;
    } catch {
      set({ ready: false });
      return false;
    }
  }
  async function install(): Promise<boolean> {
    set({ busy: true, pct: -1, stage: '' });
    const stop = platform.localAi.onProgress((stage, percent) => set({ stage, pct: percent }));
    try {
      await platform.localAi.install();
      return await refreshReady();
    } catch {
      return false;
    } finally {
      stop();
      set({ busy: false });
    }
  }
  return { state, refreshReady, install, sizeText: '约 700 MB' };
}

const noFacts: MemoryPort = {
  facts: readable([]),
  add: () => null,
  update: () => false,
  remove: () => null,
  restore: () => false,
};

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
  memory: MemoryPort | null;
  chats: ChatPort | null;
  data: DataPort | null;
  /** The next turn builds the assistant again (after the offline model became ready). */
  resetAssistant: () => void;
}

const registered = writable<SettingsPorts>({ localAi: platformLocalAi(), memory: null, chats: null, data: null, resetAssistant: () => {} });

export const settingsPorts: Readable<SettingsPorts> = { subscribe: registered.subscribe };

export function registerSettingsPorts(patch: Partial<SettingsPorts>): void {
  registered.update((p) => ({ ...p, ...patch }));
}

export const memoryOf = (p: SettingsPorts): MemoryPort => p.memory ?? noFacts;
export const chatsOf = (p: SettingsPorts): ChatPort => p.chats ?? noChats;
export const dataOf = (p: SettingsPorts): DataPort => p.data ?? noData;

// The memory store: the facts the assistant remembers about the user, newest first, under
// "memories". Only the main window hydrates it. A store that could not be read stays unhydrated and
// refuses every write for the run, so an empty list is never saved over the stored facts; each
// action answers whether it changed anything, so a caller never reports a refused write as done.
import { get, writable, type Readable } from 'svelte/store';
import { openRepo, SerialWriter, type KvRepo } from '../../shell/store';
import { isText, keepEntries, optional, recordWith } from '../../shell/store/storedShape';
import { nextMemoryId } from './ids';
import { deriveCategory, MEMORY_TEXT_MAX, type MemoryCategory, type MemoryFact } from './model';

export const MEMORY_KEY = 'memories';
export const MEMORY_WRITER_LABEL = '记忆';
export const READ_FAILED_LOG = '[memory] 读取失败,本次进入只读';
export const WRITE_BEFORE_READ_LOG = '[memory] 还没读完就想写,已拦下';
export const SAVE_FAILED_LOG = '[memory] 记忆保存失败';

export interface MemoryState {
  facts: MemoryFact[];
  hydrated: boolean;
}

export interface AddOptions {
  category?: MemoryCategory | string;
  source?: { at: string; kind?: string };
}

const state = writable<MemoryState>({ facts: [], hydrated: false });
export const memoryState: Readable<MemoryState> = { subscribe: state.subscribe };

let repo: KvRepo | null = null;
let hydration: Promise<void> | null = null;
const hydratedWatchers = new Set<() => void>();

const current = () => get(state);
const nowIso = () => new Date().toISOString();

async function save(facts: MemoryFact[]): Promise<void> {
  if (!current().hydrated || !repo) {
    console.warn(WRITE_BEFORE_READ_LOG);
    return;
  }
  try {
    await repo.set(MEMORY_KEY, facts);
  } catch (err) {
    console.error(SAVE_FAILED_LOG, err);
    throw err;
  }
}

const writer = new SerialWriter<[MemoryFact[]], void>(save, MEMORY_WRITER_LABEL);

function commit(facts: MemoryFact[]): Promise<void> {
  state.update((s) => ({ ...s, facts }));
  return writer.run(facts);
}

/** Whether a write may go ahead; a refused one leaves the warning the writer would. */
function writable_(): boolean {
  if (current().hydrated) return true;
  console.warn(WRITE_BEFORE_READ_LOG);
  return false;
}

// A fact is usable when it has an id and a text; a missing creation time reads as unknown.
const isStoredFact = recordWith({ id: isText, text: isText, createdAt: optional(isText), category: optional(isText) });

function normalise(raw: unknown[]): MemoryFact[] {
  const seen = new Set<string>();
  const out: MemoryFact[] = [];
  for (const r of raw as MemoryFact[]) {
    if (seen.has(r.id)) continue;
    seen.add(r.id);
    out.push({ ...r, createdAt: typeof r.createdAt === 'string' ? r.createdAt : '' });
  }
  return out;
}

/** Reads the stored facts once; `source` replaces the app's repository (tests). */
export function hydrate(source?: KvRepo): Promise<void> {
  hydration ??= load(source);
  return hydration;
}

async function load(source?: KvRepo): Promise<void> {
  let stored: unknown;
  try {
    const r = source ?? (await openRepo());
    stored = await r.get<unknown>(MEMORY_KEY);
    repo = r;
  } catch (err) {
    console.error(READ_FAILED_LOG, err);
    return;
  }
  const facts = normalise(keepEntries<MemoryFact>('memory', MEMORY_KEY, stored, isStoredFact) ?? []);
  state.set({ facts, hydrated: true });
  for (const w of hydratedWatchers) w();
  if (stored == null) writer.run(facts).catch(() => {});
}

/** Adds a fact first; answers it, or null when the text was blank or the store is read-only. */
export function add(text: string, options: AddOptions = {}): MemoryFact | null {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return null;
  if (!writable_()) return null;
  const facts = current().facts;
  const body = trimmed.slice(0, MEMORY_TEXT_MAX);
  const fact: MemoryFact = {
    id: nextMemoryId((id) => facts.some((f) => f.id === id)),
    text: body,
    createdAt: nowIso(),
    category: options.category ?? deriveCategory(body),
  };
  if (options.source) fact.source = { ...options.source };
  void commit([fact, ...facts]).catch(() => {});
  return fact;
}

/** Replaces the fact's text; a blank new text keeps the old one. Answers whether the fact is there. */
export function update(id: string, text: string): boolean {
  if (!writable_()) return false;
  const facts = current().facts;
  const at = facts.findIndex((f) => f.id === id);
  if (at < 0) return false;
  const trimmed = String(text ?? '').trim().slice(0, MEMORY_TEXT_MAX);
  if (trimmed === '' || trimmed === facts[at].text) return true;
  const next = facts.slice();
  next[at] = { ...facts[at], text: trimmed };
  void commit(next).catch(() => {});
  return true;
}

/** Answers the removed fact, or null when there was none (or the store is read-only). */
export function remove(id: string): MemoryFact | null {
  if (!writable_()) return null;
  const facts = current().facts;
  const gone = facts.find((f) => f.id === id);
  if (!gone) return null;
  void commit(facts.filter((f) => f.id !== id)).catch(() => {});
  return gone;
}

/** Puts a removed fact back first, with its old id and fields; a fact of that id already there stays. */
export function restore(fact: MemoryFact): boolean {
  if (!writable_()) return false;
  const facts = current().facts;
  if (!fact || typeof fact.id !== 'string' || typeof fact.text !== 'string') return false;
  if (facts.some((f) => f.id === fact.id)) return true;
  void commit([{ ...fact }, ...facts]).catch(() => {});
  return true;
}

/** Replaces the list with the synchronised one and waits for the save. */
export function applySync(facts: readonly unknown[]): Promise<void> {
  if (!current().hydrated) {
    console.warn(WRITE_BEFORE_READ_LOG);
    return Promise.resolve();
  }
  const kept = normalise(keepEntries<MemoryFact>('memory', 'sync', facts, isStoredFact) ?? []);
  return commit(kept);
}

/** Saves the whole list now (export, quit); resolves once written. */
export function flushMemory(): Promise<void> {
  return writer.run(current().facts);
}

/** cb() whenever `hydrated` turns true; answers the removal. */
export function onHydrated(cb: () => void): () => void {
  hydratedWatchers.add(cb);
  return () => hydratedWatchers.delete(cb);
}

export const MemoryStore = {
  subscribe: memoryState.subscribe,
  get: current,
  hydrate,
  add,
  update,
  remove,
  restore,
  applySync,
};

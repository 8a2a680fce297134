// The attachment metadata store: the list under "attachments", read once and saved whole through
// its writer. Bytes go to the byte store before their metadata, so a crash in between leaves only
// unreferenced bytes, which the clean-up removes.
import { get, writable, type Readable } from 'svelte/store';
import { useSchedule } from '../../planner/store';
import { openRepo, SerialWriter, type KvRepo } from '../../shell/store';
import { isRecord, isText, oneOf } from '../../shell/store/storedShape';
import { keepEntries } from '../../shell/store/storedShape';
import { push } from '../../shell/toast/toastStore';
import { blobStore } from './blobStore';
import { isAttachmentId, newAttachmentId } from './ids';
import { checkAttachmentLimits, type FileLike } from './limits';
import { ATTACHMENTS_KEY, sameOwner, type AttachmentMeta, type AttachmentOwner } from './model';
import {
  addedActivity,
  NOT_HYDRATED_LOG,
  READ_FAILED_LOG,
  removedActivity,
  removedToast,
  restoredActivity,
  UNDO_LABEL,
  WRITER_LABEL,
} from './texts';

export interface AttachmentsState {
  items: AttachmentMeta[];
  hydrated: boolean;
}

/** A picked or dropped file: its name, size and type, and a way to its bytes. */
export interface AttachmentFile extends FileLike {
  arrayBuffer?(): Promise<ArrayBuffer>;
}

// Older engines give a picked file no arrayBuffer(); a FileReader reads any Blob.
function bytesOf(file: AttachmentFile): Promise<ArrayBuffer> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error('读不出这个文件'));
    reader.readAsArrayBuffer(file as unknown as Blob);
  });
}

export type AddResult = { ok: true; meta: AttachmentMeta } | { ok: false; reason: string };

const state = writable<AttachmentsState>({ items: [], hydrated: false });
let repo: KvRepo | null = null;
let hydration: Promise<void> | null = null;
// Ids whose bytes are being written or whose metadata is not saved yet: the clean-up keeps them.
const inFlight = new Set<string>();

const current = () => get(state);

// Reads the list at write time, so every save writes the newest state.
async function save(): Promise<void> {
  const s = current();
  if (!s.hydrated || !repo) {
    console.warn(NOT_HYDRATED_LOG);
    return;
  }
  await repo.set(ATTACHMENTS_KEY, s.items);
}

const writer = new SerialWriter<[], void>(save, WRITER_LABEL);

function persist(): Promise<void> {
  const run = writer.run();
  run.catch(() => {});
  return run;
}

const isOwner = (v: unknown) => isRecord(v) && oneOf('event', 'todo')(v.kind) && isText(v.id);
const isMeta = (v: unknown) => isRecord(v) && isAttachmentId(v.id) && isOwner(v.owner);

async function load(source?: KvRepo): Promise<void> {
  try {
    const r = source ?? (await openRepo());
    const stored = await r.get<unknown>(ATTACHMENTS_KEY);
    const items = keepEntries<AttachmentMeta>('attachments', ATTACHMENTS_KEY, stored, isMeta) ?? [];
    repo = r;
    state.set({ items: current().items.length ? mergeLoaded(items) : items, hydrated: true });
  } catch (err) {
    console.error(READ_FAILED_LOG, err);
  }
}

// Anything added in memory before the read finished stays after what was stored.
function mergeLoaded(stored: AttachmentMeta[]): AttachmentMeta[] {
  const ids = new Set(stored.map((m) => m.id));
  return [...stored, ...current().items.filter((m) => !ids.has(m.id))];
}

/** Reads the stored list once; `source` replaces the app's repository (tests). */
function hydrate(source?: KvRepo): Promise<void> {
  hydration ??= load(source);
  return hydration;
}

// The activity line goes on the owner only while it is live; a trashed to-do or a gone event gets none.
function logActivity(owner: AttachmentOwner, text: string): void {
  const s = useSchedule.get();
  const entry = { at: new Date().toISOString(), text };
  if (owner.kind === 'event') {
    const ev = s.events.find((e) => e.id === owner.id);
    if (ev) useSchedule.updateEvent(owner.id, { activity: [...(ev.activity ?? []), entry] });
  } else {
    const todo = s.todos.find((t) => t.id === owner.id);
    if (todo) useSchedule.updateTodo(owner.id, { activity: [...(todo.activity ?? []), entry] });
  }
}

function listFor(owner: AttachmentOwner): AttachmentMeta[] {
  return current().items.filter((m) => sameOwner(m.owner, owner));
}

async function add(owner: AttachmentOwner, file: AttachmentFile): Promise<AddResult> {
  if (!current().hydrated) await hydrate();
  const checked = checkAttachmentLimits(file, listFor(owner), current().items);
  if (!checked.ok) return checked;
  const id = newAttachmentId();
  inFlight.add(id);
  try {
    const bytes = new Uint8Array(await bytesOf(file));
    await blobStore().write(id, bytes);
    const meta: AttachmentMeta = {
      id,
      owner: { kind: owner.kind, id: owner.id },
      name: file.name || id,
      bytes: bytes.byteLength,
      mime: file.type || 'application/octet-stream',
      addedAt: new Date().toISOString(),
    };
    state.update((s) => ({ ...s, items: [...s.items, meta] }));
    logActivity(owner, addedActivity(meta.name));
    // Held until the list holding it is on disk (or the save failed: the memory list still names it).
    persist().finally(() => inFlight.delete(id));
    return { ok: true, meta };
  } catch (err) {
    inFlight.delete(id);
    throw err;
  }
}

function restoreMeta(meta: AttachmentMeta): void {
  if (current().items.some((m) => m.id === meta.id)) return;
  state.update((s) => ({ ...s, items: [...s.items, meta] }));
  void persist();
  logActivity(meta.owner, restoredActivity(meta.name));
}

// The bytes stay until the clean-up finds them unreferenced, which it does not while a toast shows.
function remove(id: string): void {
  const meta = current().items.find((m) => m.id === id);
  if (!meta) return;
  state.update((s) => ({ ...s, items: s.items.filter((m) => m.id !== id) }));
  void persist();
  logActivity(meta.owner, removedActivity(meta.name));
  push({ text: removedToast(meta.name), icon: 'undo', actionLabel: UNDO_LABEL, undo: true, onAction: () => restoreMeta(meta) });
}

function dropMeta(ids: readonly string[]): void {
  const drop = new Set(ids);
  if (!current().items.some((m) => drop.has(m.id))) return;
  state.update((s) => ({ ...s, items: s.items.filter((m) => !drop.has(m.id)) }));
  void persist();
}

function read(id: string): Promise<Uint8Array | null> {
  return blobStore().read(id);
}

/** Saves the current list now; rejects when the save fails. */
export function flushAttachments(): Promise<void> {
  return writer.run();
}

/** True while an add's bytes are written but its metadata is not yet saved. */
export const isAttachmentInFlight = (id: string): boolean => inFlight.has(id);

export const useAttachments = {
  subscribe: state.subscribe,
  get: current,
  hydrate,
  add,
  remove,
  restoreMeta,
  dropMeta,
  listFor,
  read,
};

export type UseAttachments = typeof useAttachments;

/** The list alone, for readers that only show names and sizes (the note's attachment chips). */
export const attachmentItems: Readable<AttachmentMeta[]> = {
  subscribe: (run) => state.subscribe((s) => run(s.items)),
};

/** Tests: an empty, unread store. */
export function resetAttachmentsForTests(): void {
  state.set({ items: [], hydrated: false });
  repo = null;
  hydration = null;
  inFlight.clear();
}

// The clean-up: metadata whose owner is gone, and bytes that no metadata points to. It decides only
// on complete knowledge, and never touches bytes an add is still saving.
import { get } from 'svelte/store';
import { useSchedule } from '../../planner/store';
import { toasts } from '../../shell/toast/toastStore';
import { provideNoteAttachments } from '../../planner/notes/attachments';
import { connectDetailAttachments } from './detailPort';
import { blobStore, type BlobStore } from './blobStore';
import { ownerKey } from './model';
import { GC_BUSY, GC_META_NOT_READY, GC_SCHEDULE_NOT_READY } from './texts';
import { attachmentItems, isAttachmentInFlight, useAttachments } from './useAttachments';

export const GC_DELAY_MS = 2000;

export interface GcResult {
  meta: number;
  blobs: number;
  skipped: string | null;
}

let running = false;

function liveOwners(): Set<string> {
  const s = useSchedule.get();
  const live = new Set<string>();
  for (const e of s.events) live.add('event:' + e.id);
  for (const t of s.todos) live.add('todo:' + t.id);
  for (const t of s.trash) live.add('todo:' + t.id);
  return live;
}

// Kept: metadata with a live owner, and whatever an add is saving right now. Read afresh before
// each delete, since an add may finish while the collection waits on the byte store.
function keptNow(): Set<string> {
  const live = liveOwners();
  return new Set(useAttachments.get().items.filter((m) => live.has(ownerKey(m.owner))).map((m) => m.id));
}

export async function collectAttachmentGarbage(blobs: BlobStore = blobStore()): Promise<GcResult> {
  if (running) return { meta: 0, blobs: 0, skipped: GC_BUSY };
  running = true;
  try {
    if (!useSchedule.get().hydrated) return { meta: 0, blobs: 0, skipped: GC_SCHEDULE_NOT_READY };
    if (!useAttachments.get().hydrated) return { meta: 0, blobs: 0, skipped: GC_META_NOT_READY };
    const live = liveOwners();
    const dropped = useAttachments
      .get()
      .items.filter((m) => !live.has(ownerKey(m.owner)))
      .map((m) => m.id);
    const kept = keptNow();
    const stored = await blobs.list();
    const orphans = stored.filter((id) => !kept.has(id));
    if (dropped.length === 0 && orphans.length === 0) return { meta: 0, blobs: 0, skipped: null };
    let deleted = 0;
    for (const id of orphans) {
      if (isAttachmentInFlight(id) || keptNow().has(id)) continue;
      await blobs.remove(id);
      deleted++;
    }
    // Only metadata whose owner is still gone now; an owner restored meanwhile keeps its files listed.
    const stillGone = liveOwners();
    const drop = dropped.filter((id) => {
      const m = useAttachments.get().items.find((x) => x.id === id);
      return m !== undefined && !stillGone.has(ownerKey(m.owner));
    });
    useAttachments.dropMeta(drop);
    return { meta: drop.length, blobs: deleted, skipped: null };
  } finally {
    running = false;
  }
}

export interface GcOptions {
  blobs?: BlobStore;
  delayMs?: number;
}

/**
 * Reads the list, cleans up once, and again 2 s after anything shrinks; while a toast shows (an
 * undo could still bring something back) it waits another 2 s. Answers the function that stops it.
 */
export async function startAttachmentGc(opts: GcOptions = {}): Promise<() => void> {
  const delay = opts.delayMs ?? GC_DELAY_MS;
  await useAttachments.hydrate();
  const stopNotes = provideNoteAttachments(attachmentItems);
  const disconnectDetail = connectDetailAttachments();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const fire = () => {
    timer = null;
    if (stopped) return;
    if (get(toasts).length > 0) {
      timer = setTimeout(fire, delay);
      return;
    }
    void collectAttachmentGarbage(opts.blobs).catch((err) => console.warn('[attachments] 清理没做完', err));
  };
  const request = () => {
    if (stopped) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(fire, delay);
  };

  let counts: [number, number, number] | null = null;
  const stopSchedule = useSchedule.subscribe((s) => {
    const next: [number, number, number] = [s.events.length, s.todos.length, s.trash.length];
    const shrank = counts !== null && next.some((n, i) => n < counts![i]);
    counts = next;
    if (shrank) request();
  });
  let items: number | null = null;
  const stopItems = useAttachments.subscribe((s) => {
    const shrank = items !== null && s.items.length < items;
    items = s.items.length;
    if (shrank) request();
  });

  await collectAttachmentGarbage(opts.blobs).catch((err) => console.warn('[attachments] 清理没做完', err));
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    stopSchedule();
    stopItems();
    stopNotes();
    disconnectDetail();
  };
}

import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';
import type { AttachmentMeta } from './model';

// Stores, toasts and the byte store are module-wide: every test loads them fresh.
const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
let A: typeof import('./index');
let S: typeof import('../../planner/store');
let T: typeof import('../../shell/toast/toastStore');
let notes: typeof import('../../planner/notes/attachments');
let repo: FakeKv;
let blobs: import('./memoryBlobs').MemoryBlobStore;
let warn: ReturnType<typeof vi.spyOn>;

fixedClockQuietConsole(T0, (spy) => (warn = spy));

const ev = { id: 'e1', title: '评审会', startAt: '2026-03-10T02:00:00.000Z', endAt: '2026-03-10T03:00:00.000Z', remindBeforeMin: 15, repeat: 'none', activity: [] };
const todo = (id: string, title = '交周报') => ({ id, title, priority: 'mid', done: false, activity: [] });
const meta = (id: string, owner: AttachmentMeta['owner'], bytes = 3): AttachmentMeta => ({
  id,
  owner,
  name: id + '.txt',
  bytes,
  mime: 'text/plain',
  addedAt: '2026-03-09T01:00:00.000Z',
});
const file = (name: string, size = 3, type = 'text/plain') => ({
  name,
  size,
  type,
  arrayBuffer: async () => new Uint8Array(size).fill(7).buffer,
});

async function load(stored: Record<string, unknown> = {}, opts: { hydrateAttachments?: boolean } = {}) {
  vi.resetModules();
  S = await import('../../planner/store');
  A = await import('./index');
  T = await import('../../shell/toast/toastStore');
  notes = await import('../../planner/notes/attachments');
  const { MemoryBlobStore } = await import('./memoryBlobs');
  blobs = new MemoryBlobStore();
  A.setBlobStore(blobs);
  repo = fakeKv({ events: [ev], todos: [todo('t1')], trash: [], slots: [], ...stored });
  await S.useSchedule.hydrate(repo);
  if (opts.hydrateAttachments !== false) await A.useAttachments.hydrate(repo);
  await settle();
  repo.sets.length = 0;
}
const settle = () => vi.advanceTimersByTimeAsync(0);
const items = () => A.useAttachments.get().items;
const storedList = () => repo.data.get('attachments') as AttachmentMeta[];
const activity = (kind: 'event' | 'todo', id: string) =>
  (kind === 'event' ? S.useSchedule.get().events : S.useSchedule.get().todos).find((r) => r.id === id)!.activity.map((a) => a.text);
const shown = () => get(T.toasts);

describe('adding and removing', () => {
  it('writes the bytes, then the metadata, and notes it on the owner', async () => {
    await load();
    const got = await A.useAttachments.add({ kind: 'todo', id: 't1' }, file('周报.pdf', 5, 'application/pdf'));
    expect(got.ok).toBe(true);
    if (!got.ok) return;
    expect(got.meta).toEqual({
      id: expect.stringMatching(/^a[0-9a-z]+_[0-9a-f]{12}$/),
      owner: { kind: 'todo', id: 't1' },
      name: '周报.pdf',
      bytes: 5,
      mime: 'application/pdf',
      addedAt: new Date(T0).toISOString(),
    });
    expect(Array.from((await blobs.read(got.meta.id))!)).toEqual([7, 7, 7, 7, 7]);
    await settle();
    expect(storedList()).toEqual([got.meta]);
    expect(activity('todo', 't1')).toEqual(['加了附件「周报.pdf」']);
    expect(A.useAttachments.listFor({ kind: 'todo', id: 't1' })).toEqual([got.meta]);
    expect(A.useAttachments.listFor({ kind: 'event', id: 't1' })).toEqual([]);
  });

  it('a file without name or type takes the id and the generic type', async () => {
    await load();
    const got = await A.useAttachments.add({ kind: 'event', id: 'e1' }, file('', 1, ''));
    expect(got.ok && got.meta.name === got.meta.id && got.meta.mime === 'application/octet-stream').toBe(true);
  });

  it('a refused file stores nothing; a failed byte write rejects and changes nothing', async () => {
    const ten = Array.from({ length: 10 }, (_, i) => meta('m' + i, { kind: 'todo', id: 't1' }));
    await load({ attachments: ten });
    const refused = await A.useAttachments.add({ kind: 'todo', id: 't1' }, file('第11个.txt'));
    expect(refused).toEqual({ ok: false, reason: '这条已经有 10 个附件,上限 10 个 —— 「第11个.txt」没加上' });
    expect(await blobs.list()).toEqual([]);
    blobs.write = async () => {
      throw new Error('disk full');
    };
    await expect(A.useAttachments.add({ kind: 'event', id: 'e1' }, file('a.txt'))).rejects.toThrow('disk full');
    await settle();
    expect(items()).toHaveLength(10);
    expect(repo.sets).toEqual([]);
    expect(activity('event', 'e1')).toEqual([]);
  });

  it('remove keeps the bytes, toasts with an undo that restores the metadata once', async () => {
    await load();
    const got = await A.useAttachments.add({ kind: 'event', id: 'e1' }, file('议程.md'));
    if (!got.ok) throw new Error('not added');
    A.useAttachments.remove(got.meta.id);
    await settle();
    expect(storedList()).toEqual([]);
    expect(await blobs.list()).toEqual([got.meta.id]);
    const toast = shown().at(-1)!;
    expect(toast).toMatchObject({ text: '已删除附件「议程.md」', icon: 'undo' });
    await toast.actions.find((a) => a.label === '撤销')!.onAction();
    A.useAttachments.restoreMeta(got.meta);
    await settle();
    expect(storedList()).toEqual([got.meta]);
    expect(activity('event', 'e1')).toEqual(['加了附件「议程.md」', '删了附件「议程.md」', '撤销了删附件「议程.md」']);
  });

  it('activity goes only to a live owner, never to a trashed to-do', async () => {
    await load({ trash: [{ ...todo('t9'), deletedAt: '2026-03-09T00:00:00.000Z' }] });
    await A.useAttachments.add({ kind: 'todo', id: 't9' }, file('a.txt'));
    await A.useAttachments.add({ kind: 'todo', id: 'nobody' }, file('b.txt'));
    expect(S.useSchedule.get().trash[0].activity).toEqual([]);
  });

  it('dropMeta saves only when it removes something', async () => {
    await load({ attachments: [meta('m1', { kind: 'event', id: 'e1' })] });
    A.useAttachments.dropMeta(['zz']);
    await settle();
    expect(repo.sets).toEqual([]);
    A.useAttachments.dropMeta(['m1', 'zz']);
    await settle();
    expect(storedList()).toEqual([]);
  });
});

describe('reading the list', () => {
  it('anything but a list reads as empty; malformed entries are left out', async () => {
    await load({ attachments: { not: 'a list' } });
    expect(A.useAttachments.get()).toEqual({ items: [], hydrated: true });
    await load({ attachments: [meta('ok', { kind: 'todo', id: 't1' }), { id: 'bad.id', owner: { kind: 'todo', id: 't1' } }, 5] });
    expect(items().map((m) => m.id)).toEqual(['ok']);
  });

  it('a failed read leaves the store read-only: saves are refused with the warning, never written', async () => {
    await load({}, { hydrateAttachments: false });
    repo.failGet = true;
    await A.useAttachments.hydrate(repo);
    expect(A.useAttachments.get().hydrated).toBe(false);
    repo.failGet = false;
    await A.flushAttachments();
    expect(warn).toHaveBeenCalledWith('[attachments] 还没读完就想写,已拦下');
    expect(repo.data.has('attachments')).toBe(false);
  });
});

describe('clean-up', () => {
  it('drops metadata of gone owners and bytes nobody points to; trashed to-dos keep theirs', async () => {
    const kept = meta('keep1', { kind: 'todo', id: 't1' });
    const trashed = meta('trash1', { kind: 'todo', id: 't9' });
    const orphanMeta = meta('gone1', { kind: 'event', id: 'e-deleted' });
    await load({ trash: [{ ...todo('t9'), deletedAt: '2026-03-09T00:00:00.000Z' }], attachments: [kept, trashed, orphanMeta] });
    for (const id of ['keep1', 'trash1', 'gone1', 'stray1']) await blobs.write(id, new Uint8Array([1]));
    expect(await A.collectAttachmentGarbage(blobs)).toEqual({ meta: 1, blobs: 2, skipped: null });
    expect(await blobs.list()).toEqual(['keep1', 'trash1']);
    await settle();
    expect(storedList()).toEqual([kept, trashed]);
    expect(await A.collectAttachmentGarbage(blobs)).toEqual({ meta: 0, blobs: 0, skipped: null });
  });

  it('refuses to decide on partial knowledge, and runs one at a time', async () => {
    await load({}, { hydrateAttachments: false });
    await blobs.write('x1', new Uint8Array([1]));
    expect(await A.collectAttachmentGarbage(blobs)).toEqual({ meta: 0, blobs: 0, skipped: '附件元数据还没读完 —— 盘上每个 id 都会显得「没人指着」' });
    await A.useAttachments.hydrate(repo);
    let release!: () => void;
    const slowList = blobs.list.bind(blobs);
    blobs.list = () => new Promise((r) => (release = () => r(slowList())));
    const first = A.collectAttachmentGarbage(blobs);
    expect(await A.collectAttachmentGarbage(blobs)).toEqual({ meta: 0, blobs: 0, skipped: '上一轮还没跑完' });
    release();
    expect(await first).toEqual({ meta: 0, blobs: 1, skipped: null });

    vi.resetModules();
    const fresh = await import('./index');
    expect(await fresh.collectAttachmentGarbage(blobs)).toEqual({
      meta: 0,
      blobs: 0,
      skipped: '日程还没读完 —— 这会儿「活着的实体」是空的,照它回收会把全部附件删光',
    });
  });

  it('never deletes bytes whose metadata an add is still saving', async () => {
    await load();
    // The byte write lands at once but answers late, as a slow disk would.
    let answer!: () => void;
    const write = blobs.write.bind(blobs);
    blobs.write = async (id, bytes) => {
      await write(id, bytes);
      await new Promise<void>((r) => (answer = r));
    };
    const adding = A.useAttachments.add({ kind: 'todo', id: 't1' }, file('a.txt'));
    await settle();
    expect(await blobs.list()).toHaveLength(1);
    expect(await A.collectAttachmentGarbage(blobs)).toEqual({ meta: 0, blobs: 0, skipped: null });
    answer();
    const got = await adding;
    expect(got.ok).toBe(true);
    expect(await blobs.list()).toHaveLength(1);
    // A collection that started before the add finished re-checks before it deletes.
    let release!: () => void;
    const slowList = blobs.list.bind(blobs);
    blobs.list = () => new Promise((r) => (release = () => r(slowList())));
    blobs.write = write;
    const running = A.collectAttachmentGarbage(blobs);
    const second = await A.useAttachments.add({ kind: 'todo', id: 't1' }, file('b.txt'));
    release();
    expect(await running).toEqual({ meta: 0, blobs: 0, skipped: null });
    blobs.list = slowList;
    expect(await blobs.list()).toHaveLength(2);
    expect(second.ok).toBe(true);
  });

  it('runs 2 s after things shrink, waits while a toast shows, and hands the list to the notes', async () => {
    await load({ attachments: [meta('ev1', { kind: 'event', id: 'e1' }), meta('td1', { kind: 'todo', id: 't1' }), meta('old', { kind: 'event', id: 'gone' })] });
    for (const id of ['ev1', 'td1', 'old']) await blobs.write(id, new Uint8Array([1]));
    const stop = await A.startAttachmentGc({ blobs });
    expect(await blobs.list()).toEqual(['ev1', 'td1']);
    expect(get(notes.noteAttachments).map((n) => n.id)).toEqual(['ev1', 'td1']);

    // Moving a to-do to the trash keeps its attachment.
    S.useSchedule.deleteTodo('t1');
    await vi.advanceTimersByTimeAsync(130_000);
    expect(await blobs.list()).toEqual(['ev1', 'td1']);

    // Deleting the event: nothing happens while its undo toast shows, then 2 s after it has gone.
    S.useSchedule.deleteEvent('e1');
    await vi.advanceTimersByTimeAsync(2000);
    expect(shown().length).toBeGreaterThan(0);
    expect(await blobs.list()).toEqual(['ev1', 'td1']);
    for (const t of shown()) T.dismiss(t.id);
    await vi.advanceTimersByTimeAsync(2000);
    expect(await blobs.list()).toEqual(['td1']);
    expect(items().map((m) => m.id)).toEqual(['td1']);

    stop();
    expect(get(notes.noteAttachments)).toEqual([]);
    S.useSchedule.emptyTrash();
    for (const t of shown()) T.dismiss(t.id);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await blobs.list()).toEqual(['td1']);
  });
});

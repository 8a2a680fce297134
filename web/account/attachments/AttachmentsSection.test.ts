// The detail panel's attachment section over the real store: add, list, open, remove.
import { cleanup, fireEvent, render, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import Section from '../../planner/detail/AttachmentsSection.svelte';
import { useSchedule } from '../../planner/store';
import { fakeKv } from '../../shell/store/fakeKv';
import * as T from '../../shell/toast/toastStore';
import * as A from './index';
import { resetAttachmentsForTests } from './useAttachments';

afterEach(() => cleanup());

// Component tests keep one module graph (one Svelte runtime): each test installs its own lists.
const schedule = useSchedule.hydrate(fakeKv({}));

async function mount() {
  await schedule;
  await useSchedule.applySync({ events: [{ id: 'e1', title: '评审会', startAt: '2026-03-10T02:00:00.000Z', remindBeforeMin: 15, repeat: 'none', activity: [] }], todos: [], trash: [], slots: [] });
  resetAttachmentsForTests();
  const blobs = new A.MemoryBlobStore();
  A.setBlobStore(blobs);
  await A.useAttachments.hydrate(fakeKv({}));
  const stop = await A.startAttachmentGc({ blobs });
  const added: Array<{ id: string; name: string }> = [];
  const view = render(Section, { kind: 'event', id: 'e1', onAdded: (a: { id: string; name: string }) => added.push(a) });
  return { A, T, blobs, view, added, stop };
}

describe('attachment section over the store', () => {
  it('adds picked files, lists them with kind and size, refuses what breaks a limit, and removes with undo', async () => {
    const { A, T, view, added, stop } = await mount();
    expect(view.getByTestId('attachment-drop').textContent).toContain('拖文件到这里,单个不超过 10 MB');
    const input = view.getByTestId('attachment-input') as HTMLInputElement;
    const big = new File([new Uint8Array(10 * 1024 * 1024 + 1)], '大.bin');
    await fireEvent.change(input, { target: { files: [new File(['hello'], '说明.txt', { type: 'text/plain' }), big] } });
    await waitFor(() => expect(view.getAllByTestId('attachment-row')).toHaveLength(1));
    expect(view.getByTestId('attachment-meta').textContent).toBe('文本 · 5 B');
    expect(added.map((a) => a.name)).toEqual(['说明.txt']);
    await waitFor(() => expect(view.getByTestId('attachment-error').textContent).toContain('「大.bin」有 10 MB,超过单个附件 10 MB 的上限'));

    await fireEvent.click(view.getByLabelText('删除附件 说明.txt'));
    await waitFor(() => expect(view.queryAllByTestId('attachment-row')).toHaveLength(0));
    expect(get(T.toasts).at(-1)?.text).toBe('已删除附件「说明.txt」');
    expect(A.useAttachments.get().items).toEqual([]);
    stop();
  });

  it('opening in a plain browser downloads the bytes under the attachment name', async () => {
    const { A, view, stop } = await mount();
    const got = await A.useAttachments.add({ kind: 'event', id: 'e1' }, new File(['x'], '议程.md', { type: 'text/markdown' }));
    expect(got.ok).toBe(true);
    const clicked: string[] = [];
    const createObjectURL = vi.fn(() => 'blob:test/1');
    Object.assign(URL, { createObjectURL, revokeObjectURL: vi.fn() });
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    });
    await waitFor(() => expect(view.getAllByTestId('attachment-row')).toHaveLength(1));
    await fireEvent.click(view.getByLabelText('打开 议程.md'));
    await waitFor(() => expect(clicked).toEqual(['议程.md']));
    click.mockRestore();
    stop();
  });
});

import { cleanup, fireEvent, render, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { fakeKv } from '../../shell/store/fakeKv';
import { toasts } from '../../shell/toast/toastStore';
import { fixedClockQuietConsole } from '../../testClock';
import { useSchedule } from '../store';
import { at, settle } from '../store/testKit';
import ItemDetail from './ItemDetail.svelte';

// Wednesday 10 June 2026, 10:00 in Shanghai.
fixedClockQuietConsole(new Date('2026-06-10T10:00:00+08:00').getTime());
afterEach(() => cleanup());
const hydrated = useSchedule.hydrate(fakeKv({}));

const event = (id: string, extra: object = {}) => ({
  id,
  title: '站会',
  startAt: at('2026-06-01T09:30:00'),
  endAt: at('2026-06-01T10:15:00'),
  remindBeforeMin: 10,
  repeat: 'daily',
  activity: [{ at: at('2026-06-01T08:00:00'), text: '创建' }],
  ...extra,
});

async function mount(stored: Record<string, unknown>, sel: { kind: 'event' | 'todo'; id: string; day?: string }) {
  // Component tests keep one module graph (one Svelte runtime), so each test installs its lists.
  await hydrated;
  await useSchedule.applySync({ events: [], todos: [], trash: [], slots: [], ...(stored as object) });
  const k = { S: { useSchedule } };
  let closed = 0;
  const view = render(ItemDetail, { sel, day: '2026-06-10', onClose: () => closed++ });
  await tick();
  return { k, view, closed: () => closed };
}

async function pickMenu(view: Awaited<ReturnType<typeof mount>>['view'], label: string) {
  await fireEvent.click(view.getByTestId('detail-more'));
  await fireEvent.click(within(view.getByTestId('detail-menu')).getByText(label));
  await tick();
}

describe('ItemDetail', () => {
  it('an event shows its occurrence of the chosen day with its state, length and reminder', async () => {
    const { view } = await mount({ events: [event('e1')] }, { kind: 'event', id: 'e1', day: '2026-06-10' });
    expect(view.getByTestId('detail-event-time').textContent).toBe('今天 09:30 – 10:15 · 45 分钟');
    expect(view.getByTestId('detail-chips').textContent).toContain('进行中');
    expect(view.getByTestId('detail-chips').textContent).toContain('还剩 15 分钟');
    expect(view.getByTestId('detail-remind-status').textContent).toBe('09:20 触发');
    expect(view.getByText('第 10 次')).toBeTruthy();
  });

  it('"稍后 10 分钟" on one occurrence of a series moves that occurrence only', async () => {
    const { k, view } = await mount({ events: [event('e1')] }, { kind: 'event', id: 'e1', day: '2026-06-10' });
    await pickMenu(view, '稍后 10 分钟');
    const events = k.S.useSchedule.get().events;
    expect(events[0].startAt).toBe(at('2026-06-01T09:30:00'));
    expect(events[0].skippedOn).toEqual(['2026-06-10']);
    expect(events[1]).toMatchObject({ repeat: 'none', startAt: at('2026-06-10T09:40:00'), endAt: at('2026-06-10T10:25:00') });
    expect(get(toasts).at(-1)!.text).toBe('「站会」已移到 6月10日(周三)09:40');
  });

  it('an all-day event has no "稍后 10 分钟"; a one-off event moves itself', async () => {
    const allDay = await mount({ events: [event('e1', { allDay: true, repeat: 'none', startAt: at('2026-06-10T00:00:00'), endAt: undefined })] }, { kind: 'event', id: 'e1' });
    await fireEvent.click(allDay.view.getByTestId('detail-more'));
    expect(allDay.view.queryByText('稍后 10 分钟')).toBeNull();
    expect(allDay.view.getByText('删除这条日程')).toBeTruthy();
    allDay.view.unmount();

    const once = await mount({ events: [event('e2', { repeat: 'none', startAt: at('2026-06-10T15:00:00'), endAt: at('2026-06-10T16:00:00') })] }, { kind: 'event', id: 'e2' });
    await pickMenu(once.view, '稍后 10 分钟');
    expect(once.k.S.useSchedule.get().events.map((e) => e.startAt)).toEqual([at('2026-06-10T15:10:00')]);
  });

  it('skipping the occurrence closes the panel; a deleted event reads 这条已经不在了', async () => {
    const { k, view, closed } = await mount({ events: [event('e1')] }, { kind: 'event', id: 'e1', day: '2026-06-10' });
    await pickMenu(view, '跳过本次');
    expect(k.S.useSchedule.get().events[0].skippedOn).toEqual(['2026-06-10']);
    expect(closed()).toBe(1);
    k.S.useSchedule.deleteEvent('e1');
    await tick();
    expect(view.getByTestId('detail-gone').textContent).toContain('这条已经不在了');
  });

  it('the lead dropdown sets the reminder and says so with an undo', async () => {
    const { k, view } = await mount({ events: [event('e1')] }, { kind: 'event', id: 'e1', day: '2026-06-10' });
    await fireEvent.click(view.getByText('提前 10 分钟'));
    await fireEvent.click(view.getByText('准时提醒'));
    expect(k.S.useSchedule.get().events[0].remindBeforeMin).toBe(0);
    const toast = get(toasts).at(-1)!;
    expect(toast.text).toBe('「站会」改为准时提醒');
    await toast.actions[0].onAction();
    await settle();
    expect(k.S.useSchedule.get().events[0].remindBeforeMin).toBe(10);
  });

  it('a to-do in the trash opens with the banner; 恢复 brings it back while the panel stays', async () => {
    const trashed = { id: 't1', title: '旧稿', priority: 'mid', done: false, activity: [], deletedAt: at('2026-06-09T10:00:00') };
    const { k, view } = await mount({ events: [], trash: [trashed] }, { kind: 'todo', id: 't1' });
    await fireEvent.click(view.getByTestId('trash-restore'));
    await tick();
    expect(k.S.useSchedule.get().todos.map((t) => t.id)).toEqual(['t1']);
    expect(view.queryByTestId('trash-banner')).toBeNull();
    expect((view.getByTestId('detail-title') as HTMLTextAreaElement).value).toBe('旧稿');
  });

  it('a checklist step empties the input once added; for a to-do in the trash the typed text stays', async () => {
    const trashed = { id: 't1', title: '旧稿', priority: 'mid', done: false, activity: [], deletedAt: at('2026-06-09T10:00:00') };
    const live = { id: 't2', title: '交周报', priority: 'mid', done: false, activity: [] };
    const { k, view } = await mount({ trash: [trashed], todos: [live] }, { kind: 'todo', id: 't1' });
    const type = async (text: string) => {
      const input = view.getByTestId('checklist-add') as HTMLInputElement;
      await fireEvent.input(input, { target: { value: text } });
      await fireEvent.keyDown(input, { key: 'Enter' });
      await tick();
      return input;
    };
    expect((await type('改开头')).value).toBe('改开头');
    expect(k.S.useSchedule.get().trash[0].subtasks).toBeUndefined();
    await view.rerender({ sel: { kind: 'todo', id: 't2' } });
    expect((await type('列提纲')).value).toBe('');
    expect(k.S.useSchedule.get().todos[0].subtasks).toMatchObject([{ title: '列提纲', done: false }]);
  });

  it('a blank title is put back on leaving the field', async () => {
    const live = { id: 't1', title: '交周报', priority: 'mid', done: false, activity: [] };
    const { k, view } = await mount({ events: [], todos: [live] }, { kind: 'todo', id: 't1' });
    const title = view.getByTestId('detail-title') as HTMLTextAreaElement;
    await fireEvent.focus(title);
    await fireEvent.input(title, { target: { value: '   ' } });
    await fireEvent.blur(title);
    expect(k.S.useSchedule.get().todos[0].title).toBe('交周报');
    expect(get(toasts).at(-1)).toMatchObject({ text: '标题不能为空,已还原', icon: 'bell' });
  });

  it('a note made only of spaces is stored as no note', async () => {
    const live = { id: 't1', title: '交周报', priority: 'mid', done: false, activity: [], note: '旧的' };
    const { k, view } = await mount({ events: [], todos: [live] }, { kind: 'todo', id: 't1' });
    const note = view.getByTestId('note-editor') as HTMLTextAreaElement;
    await fireEvent.focus(note);
    await fireEvent.input(note, { target: { value: '    ' } });
    await fireEvent.blur(note);
    expect('note' in k.S.useSchedule.get().todos[0]).toBe(false);
  });
});

describe('attachments section', () => {
  it('shows nothing without an attachment store', async () => {
    const live = { id: 't1', title: '报销', priority: 'mid', done: false, activity: [] };
    const { view } = await mount({ todos: [live] }, { kind: 'todo', id: 't1' });
    expect(view.queryByTestId('attachment-drop')).toBeNull();
  });

  it('adds dropped files one after another, links each in the note and shows the first refusal for 5 s', async () => {
    const { writable } = await import('svelte/store');
    const { connectAttachments } = await import('./attachmentsPort');
    const items = writable<{ id: string; name: string; mime?: string; size: number; owner: { kind: 'event' | 'todo'; id: string } }[]>([]);
    let n = 0;
    const disconnect = connectAttachments({
      items,
      hydrated: () => true,
      hydrate: async () => {},
      add: async (owner, file) => {
        if (file.name === 'big.zip') return { ok: false, reason: '太大了,单个不超过 20 MB' };
        const id = 'a' + ++n;
        items.update((l) => [...l, { id, name: file.name, mime: file.type, size: file.size, owner }]);
        return { ok: true, id, name: file.name };
      },
      remove: (id) => items.update((l) => l.filter((a) => a.id !== id)),
      open: () => {},
      singleFileLimit: 20 * 1024 * 1024,
      formatBytes: (b) => `${Math.ceil(b / 1024)} KB`,
    });
    try {
      const live = { id: 't1', title: '报销', priority: 'mid', done: false, activity: [] };
      const { k, view } = await mount({ todos: [live] }, { kind: 'todo', id: 't1' });
      expect(within(view.getByTestId('detail-attachments')).getByTestId('attachment-drop').textContent).toContain('拖文件到这里,单个不超过 20480 KB');
      const files = [new File(['x'], 'photo (1).jpg', { type: 'image/jpeg' }), new File(['y'], 'big.zip'), new File(['z'], 'report.DOCX')];
      await fireEvent.drop(view.getByTestId('attachment-drop'), { dataTransfer: { files } });
      await vi.advanceTimersByTimeAsync(0);
      await tick();
      expect(view.getAllByTestId('attachment-row').map((r) => r.dataset.kind)).toEqual(['image', 'text']);
      expect(view.getAllByTestId('attachment-meta').map((m) => m.textContent)).toEqual(['图片 · 1 KB', '文本 · 1 KB']);
      expect(view.getByTestId('attachment-error').textContent).toBe('太大了,单个不超过 20 MB');
      expect((view.getByTestId('note-editor') as HTMLTextAreaElement).value).toBe('[附件:photo (1).jpg](attach:a1)[附件:report.DOCX](attach:a2)');
      await vi.advanceTimersByTimeAsync(600);
      expect(k.S.useSchedule.get().todos[0].note).toBe('[附件:photo (1).jpg](attach:a1)[附件:report.DOCX](attach:a2)');
      await vi.advanceTimersByTimeAsync(5000);
      await tick();
      expect(view.queryByTestId('attachment-error')).toBeNull();
      await fireEvent.click(view.getByLabelText('删除附件 report.DOCX'));
      await tick();
      expect(view.getAllByTestId('attachment-row')).toHaveLength(1);
    } finally {
      disconnect();
    }
  });
});

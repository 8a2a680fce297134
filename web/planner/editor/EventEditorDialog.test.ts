import { cleanup, fireEvent, render, within } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { toasts } from '../../shell/toast/toastStore';
import { useSchedule } from '../store';
import { fixedClockQuietConsole } from '../../testClock';
import EventEditorDialog from './EventEditorDialog.svelte';

fixedClockQuietConsole(Date.parse('2026-05-06T10:07:00+08:00'));
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('EventEditorDialog for a new to-do', () => {
  it('saves a to-do due at 21:00 on the chosen day, without a toast', async () => {
    let closed = 0;
    // The dialog's own `target` prop clashes with the renderer's option of that name.
    render(EventEditorDialog, {
      props: {
        target: { type: 'todo', item: { id: '', title: '', priority: 'mid', done: false, activity: [] } },
        isNew: true,
        onClose: () => closed++,
      },
    } as never);
    const dialog = document.querySelector<HTMLElement>('[data-event-editor]')!;
    const q = within(dialog);
    expect(q.getByRole('heading').textContent).toBe('新建待办');
    await fireEvent.input(q.getAllByRole('textbox')[0], { target: { value: '交水电费' } });
    await fireEvent.input(q.getByLabelText('日期'), { target: { value: '2026-05-06' } });
    await fireEvent.click(q.getByRole('button', { name: '低' }));
    const before = get(toasts).length;
    await fireEvent.click(q.getByRole('button', { name: '保存' }));
    expect(closed).toBe(1);
    expect(useSchedule.get().todos.find((t) => t.title === '交水电费')).toMatchObject({
      dueAt: new Date('2026-05-06T21:00:00+08:00').toISOString(),
      priority: 'low',
    });
    expect(get(toasts).length).toBe(before);
  });
});

describe('EventEditorDialog backdrop', () => {
  it('closes on a press and release on the backdrop, not on a selection dragged out of the dialog', async () => {
    let closed = 0;
    render(EventEditorDialog, {
      props: { target: { type: 'event', item: { id: '', title: '', startAt: '', remindBeforeMin: 15, repeat: 'none', activity: [] } }, isNew: true, onClose: () => closed++ },
    } as never);
    const dialog = document.querySelector<HTMLElement>('[data-event-editor]')!;
    const scrim = dialog.parentElement!;
    const title = within(dialog).getAllByRole('textbox')[0] as HTMLInputElement;
    await fireEvent.input(title, { target: { value: '周会准备' } });
    // Selecting the title and letting go over the backdrop: the browser clicks the backdrop.
    await fireEvent.pointerDown(title);
    await fireEvent.click(scrim);
    expect(closed).toBe(0);
    expect(title.value).toBe('周会准备');
    await fireEvent.pointerDown(scrim);
    await fireEvent.click(scrim);
    expect(closed).toBe(1);
  });
});

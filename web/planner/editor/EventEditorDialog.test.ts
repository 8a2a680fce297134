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

describe('EventEditorDialog times of an event', () => {
  const EVENT = { id: 'e1', title: '评审', startAt: '2026-05-08T16:00:00+08:00', endAt: '2026-05-08T17:00:00+08:00', remindBeforeMin: 15, repeat: 'none' as const, activity: [] };
  const open = (item = EVENT) => {
    let closed = 0;
    useSchedule.undoCreateEvent(item.id);
    useSchedule.restoreEventExact(item);
    render(EventEditorDialog, { props: { target: { type: 'event', item }, isNew: false, onClose: () => closed++ } } as never);
    const dialog = document.querySelector<HTMLElement>('[data-event-editor]')!;
    const q = within(dialog);
    return { dialog, q, closed: () => closed, save: () => fireEvent.click(q.getByRole('button', { name: '保存' })) };
  };
  const saved = () => useSchedule.get().events.find((e) => e.id === 'e1')!;
  const at = (local: string) => new Date(local + '+08:00').toISOString();

  it('moving the start keeps the length: 16:00–17:00 moved to 18:00 ends at 19:00', async () => {
    const { q, save, closed } = open();
    await fireEvent.input(q.getByLabelText('开始时刻'), { target: { value: '18:00' } });
    expect((q.getByLabelText('结束时刻') as HTMLInputElement).value).toBe('19:00');
    await save();
    expect(closed()).toBe(1);
    expect(saved()).toMatchObject({ startAt: at('2026-05-08T18:00:00'), endAt: at('2026-05-08T19:00:00') });
  });

  it('a start moved past midnight carries the end onto the next day and says so', async () => {
    const { q, dialog, save } = open();
    await fireEvent.input(q.getByLabelText('开始时刻'), { target: { value: '23:30' } });
    expect((q.getByLabelText('结束时刻') as HTMLInputElement).value).toBe('00:30');
    expect(dialog.querySelector('[data-testid="editor-next-day"]')!.textContent).toBe('结束在次日 00:30');
    await save();
    expect(saved()).toMatchObject({ startAt: at('2026-05-08T23:30:00'), endAt: at('2026-05-09T00:30:00') });
  });

  it('an end typed before the start on the same day is refused with a clear text, and nothing is saved', async () => {
    const { q, dialog, save, closed } = open();
    await fireEvent.input(q.getByLabelText('开始时刻'), { target: { value: '18:00' } });
    await fireEvent.input(q.getByLabelText('结束时刻'), { target: { value: '17:00' } });
    expect(dialog.querySelector('[data-testid="editor-time-problem"]')!.textContent).toBe('结束时刻早于开始,同一天里排不下 —— 改一下结束时刻');
    expect((q.getByRole('button', { name: '保存' }) as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.keyDown(q.getByLabelText('开始时刻'), { key: 'Enter' });
    await save();
    expect(closed()).toBe(0);
    expect(saved()).toEqual(EVENT);
  });

  it('an evening start with a morning end is a night: 22:00 to 01:00 ends the next day', async () => {
    const { q, dialog, save } = open();
    await fireEvent.input(q.getByLabelText('开始时刻'), { target: { value: '22:00' } });
    await fireEvent.input(q.getByLabelText('结束时刻'), { target: { value: '01:00' } });
    expect(dialog.querySelector('[data-testid="editor-next-day"]')!.textContent).toBe('结束在次日 01:00');
    await save();
    expect(saved()).toMatchObject({ startAt: at('2026-05-08T22:00:00'), endAt: at('2026-05-09T01:00:00') });
  });

  it('an event that already crosses midnight opens with its next-day mark', () => {
    const { dialog } = open({ ...EVENT, startAt: '2026-05-08T22:00:00+08:00', endAt: '2026-05-09T01:00:00+08:00' });
    expect(dialog.querySelector('[data-testid="editor-next-day"]')!.textContent).toBe('结束在次日 01:00');
  });
});

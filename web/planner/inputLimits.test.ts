// Every planner input that writes a title, a place or a note holds the record's limit: a pasted wall
// of text is cut where the record stops, so the store never has to refuse what was typed.
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { fixedClockQuietConsole } from '../testClock';
import InlineTitle from './detail/InlineTitle.svelte';
import EventEditorDialog from './editor/EventEditorDialog.svelte';
import MobileScheduleView from './screens/mobile/MobileScheduleView.svelte';
import { useSchedule } from './store';
import TodoQuickAdd from './todos/TodoQuickAdd.svelte';

fixedClockQuietConsole(Date.parse('2026-05-06T10:07:00+08:00'));
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

const WALL = '长'.repeat(5000);
const paste = async (el: Element, text = WALL) => {
  await fireEvent.input(el, { target: { value: text } });
  return (el as HTMLInputElement).value.length;
};
const enter = (el: Element) => fireEvent.keyDown(el, { key: 'Enter' });

describe('planner inputs hold the records\' limits', () => {
  it('the to-do title in the detail panel', async () => {
    const id = useSchedule.addDraft({ kind: 'todo', title: '交报告' });
    const { container } = render(InlineTitle, { props: { id, title: '交报告' } });
    const field = container.querySelector('[data-testid="detail-title"]')!;
    expect(await paste(field)).toBe(200);
    expect(useSchedule.get().todos.find((t) => t.id === id)!.title).toHaveLength(200);
  });

  it('the to-do list quick add', async () => {
    const { container } = render(TodoQuickAdd);
    const field = container.querySelector('[data-testid="todo-quick-add"]')!;
    expect(await paste(field, '明天 ' + WALL)).toBe(200);
    await enter(field);
    expect(useSchedule.get().todos[0].title.length).toBeLessThanOrEqual(200);
    expect(useSchedule.get().todos[0].title.startsWith('长')).toBe(true);
  });

  it('the phone schedule view quick capture', async () => {
    const { container } = render(MobileScheduleView);
    const field = container.querySelector('input[aria-label="快速捕获"]')!;
    expect(await paste(field)).toBe(200);
  });

  it('the event editor: title, place and note', async () => {
    render(EventEditorDialog, {
      props: { target: { type: 'event', item: { id: '', title: '', startAt: '2026-05-06T09:00:00+08:00', remindBeforeMin: 15, repeat: 'none', activity: [] } }, isNew: true, onClose: () => {} },
    } as never);
    const dialog = document.querySelector('[data-event-editor]')!;
    const [title] = dialog.querySelectorAll('input.input');
    expect(await paste(title)).toBe(200);
    expect(await paste(dialog.querySelector('input[placeholder="(可留空)"]')!)).toBe(200);
    expect(await paste(dialog.querySelector('textarea.note')!)).toBe(2000);
  });
});

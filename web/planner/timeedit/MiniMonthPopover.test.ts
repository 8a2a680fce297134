import { afterEach, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { at, loadStore } from '../store/testKit';

fixedClockQuietConsole(Date.parse('2026-05-03T08:00:00+08:00'));

let tl: typeof import('@testing-library/svelte');
afterEach(() => {
  tl?.cleanup();
  document.body.innerHTML = '';
});

const dotted = () => [...document.querySelectorAll('[data-day]')].filter((b) => b.querySelector('[data-dot]')).map((b) => (b as HTMLElement).dataset.day);

describe('MiniMonthPopover', () => {
  it('dots the days holding an occurrence of a repeating event, a one-off or a due to-do, across the shown weeks and after paging', async () => {
    const event = (id: string, startAt: string, extra: object = {}) => ({ id, title: id, startAt: at(startAt), endAt: at(startAt), remindBeforeMin: 15, activity: [], ...extra });
    const k = await loadStore({
      events: [
        event('weekly', '2026-05-06T09:00:00', { repeat: 'weekly' }),
        event('once', '2026-05-15T10:00:00'),
        event('skipped', '2026-05-21T10:00:00', { repeat: 'monthly', skippedOn: ['2026-05-21'] }),
      ],
      todos: [{ id: 't', title: 't', priority: 'mid', done: true, dueAt: at('2026-05-09T12:00:00'), activity: [] }],
    });
    expect(k.S.useSchedule.get().events).toHaveLength(3);
    tl = await import('@testing-library/svelte');
    const { default: MiniMonthPopover } = await import('./MiniMonthPopover.svelte');
    tl.render(MiniMonthPopover, { value: '2026-05-01', onPick: () => {}, onClose: () => {} });
    // Weeks start on Monday: May's grid runs from 27 April to 7 June, June's from 1 June to 12 July.
    expect(dotted()).toEqual(['2026-05-06', '2026-05-09', '2026-05-13', '2026-05-15', '2026-05-20', '2026-05-27', '2026-06-03']);
    await tl.fireEvent.click(document.querySelector('[aria-label="下个月"]')!);
    expect(dotted()).toEqual(['2026-06-03', '2026-06-10', '2026-06-17', '2026-06-21', '2026-06-24', '2026-07-01', '2026-07-08']);
  });
});

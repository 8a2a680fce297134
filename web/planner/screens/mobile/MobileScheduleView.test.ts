import { afterEach, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../../testClock';
import { at, loadStore } from '../../store/testKit';

fixedClockQuietConsole(Date.parse('2026-05-06T08:00:00+08:00'));

let tl: typeof import('@testing-library/svelte');
afterEach(() => {
  tl?.cleanup();
  document.body.innerHTML = '';
});

async function show(initial: Record<string, unknown>) {
  await loadStore(initial);
  tl = await import('@testing-library/svelte');
  const { default: MobileScheduleView } = await import('./MobileScheduleView.svelte');
  tl.render(MobileScheduleView);
  return tl.within(document.body);
}

describe('MobileScheduleView', () => {
  it('says so when the picked day holds nothing, and not once it does', async () => {
    const view = await show({ events: [], todos: [] });
    expect(view.getByTestId('mobile-agenda-empty').textContent).toContain('这天还没有安排');
    tl.cleanup();
    const busy = await show({ events: [{ id: 'e1', title: '看牙', startAt: at('2026-05-06T10:00:00'), remindBeforeMin: 15, activity: [] }] });
    expect(busy.queryByTestId('mobile-agenda-empty')).toBeNull();
    expect(busy.getByText('看牙')).toBeTruthy();
  });
});

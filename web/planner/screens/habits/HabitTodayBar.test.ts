import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { fakeKv } from '../../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../../testClock';
import * as goals from '../../goals';
import Bar from './HabitTodayBar.svelte';

// Wednesday 16 December 2026, 10:00 in Shanghai; each test installs its own habits.
const NOW = Date.parse('2026-12-16T10:00:00+08:00');
const TODAY = '2026-12-16';
fixedClockQuietConsole(NOW);
afterEach(() => cleanup());

beforeAll(() => goals.hydrate(fakeKv()));

async function mount(habits: unknown[]) {
  await goals.applySync({ goals: [], goalTrash: [], habits: habits as goals.HabitRecord[], habitTrash: [] });
  render(Bar, { props: { now: NOW } });
}

const habit = (id: string, title: string, per: 'day' | 'week', times: number, checkIns: string[]) => ({
  id,
  title,
  cadence: { per, times },
  checkIns,
  createdAt: '2026-11-01T00:00:00.000Z',
});

describe('HabitTodayBar', () => {
  it('one chip per habit still pending today, with its progress; a click checks in', async () => {
    await mount([
      habit('h1', '喝水', 'day', 3, [TODAY]),
      habit('h2', '游泳', 'week', 2, ['2026-12-14']),
      habit('h3', '冥想', 'day', 1, [TODAY]),
    ]);
    const chips = screen.getAllByTestId('habit-chip');
    expect(chips.map((c) => [c.dataset.habit, c.textContent?.replace(/\s+/g, ' ').trim()])).toEqual([
      ['h1', '喝水 今天 1 / 3'],
      ['h2', '游泳 这周 1 / 2'],
    ]);
    expect(screen.getByTestId('habit-bar-total').textContent).toBe('3 个习惯');
    await fireEvent.click(chips[1]);
    flushSync();
    expect(get(goals.goalsState).habits[1].checkIns).toEqual(['2026-12-14', TODAY]);
    // The week is met: the chip is gone.
    expect(screen.getAllByTestId('habit-chip').map((c) => c.dataset.habit)).toEqual(['h1']);
    // A right click is the remove mode.
    await fireEvent.contextMenu(screen.getAllByTestId('habit-chip')[0]);
    flushSync();
    expect(get(goals.goalsState).habits[0].checkIns).toEqual([]);
  });

  it('says all is done when nothing is pending, and is absent without habits', async () => {
    await mount([habit('h3', '冥想', 'day', 1, [TODAY])]);
    expect(screen.getByTestId('habit-bar-done').textContent).toContain('今天的都齐了');
    cleanup();
    await mount([]);
    expect(screen.queryByTestId('habit-bar')).toBeNull();
  });
});

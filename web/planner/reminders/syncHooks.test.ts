import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReminderItem } from './items';
import {
  adoptReminder,
  applyReminderStates,
  exportReminderStates,
  setReminderAdopter,
  setRunningReminders,
} from './syncHooks';
import { DAY, at, event, fakeReminders } from './testDeps';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(at('08:00'));
});
afterEach(() => {
  setRunningReminders(null);
  setReminderAdopter(null);
  vi.useRealTimers();
});

const item = (fields: Partial<ReminderItem> & Pick<ReminderItem, 'id'>): ReminderItem => ({
  kind: 'event',
  title: fields.id,
  fireAt: at('09:00'),
  state: 'pending',
  ...fields,
});

describe('exportReminderStates', () => {
  it('is empty before the engine runs', () => {
    expect(exportReminderStates()).toEqual([]);
  });

  it('lists event and to-do reminders with a reference, with state, snooze end and note only where they count', () => {
    const f = fakeReminders();
    f.engine.items = [
      item({ id: 'ev:a:d', refId: 'a', state: 'fired', note: '已过 5 分钟' }),
      item({ id: 'td:b:d', kind: 'todo', refId: 'b', state: 'snoozed', snoozeUntil: at('09:10'), note: '' }),
      item({ id: 'ev:c:d', refId: 'c', state: 'snoozed' }),
      item({ id: 'td:e:d', kind: 'todo', refId: 'e', state: 'skipped', note: '这次跳过' }),
      item({ id: 'ev:g:d', refId: 'g', state: 'done', snoozeUntil: at('09:10') }),
      item({ id: 'ev:none:d' }),
      item({ id: `water:${DAY}:9`, kind: 'care_water', state: 'done' }),
      item({ id: `brief:${DAY}`, kind: 'daily_brief', state: 'skipped' }),
    ];
    setRunningReminders(f.engine);
    expect(exportReminderStates()).toEqual([
      { id: 'ev:a:d', kind: 'event', refId: 'a' },
      { id: 'td:b:d', kind: 'todo', refId: 'b', state: 'snoozed', snoozeUntil: at('09:10') },
      { id: 'ev:c:d', kind: 'event', refId: 'c', state: 'snoozed' },
      { id: 'td:e:d', kind: 'todo', refId: 'e', state: 'skipped', note: '这次跳过' },
      { id: 'ev:g:d', kind: 'event', refId: 'g', state: 'done' },
    ]);
  });

  it('still lists a carried reminder marked done after the next rebuild', () => {
    const f = fakeReminders();
    f.engine.rebuild();
    f.engine.items.push(item({ id: 'td:t9:2026-03-09', kind: 'todo', refId: 't9', carried: true, state: 'quiet_held' }));
    f.engine.done('td:t9:2026-03-09');
    f.engine.rebuild();
    setRunningReminders(f.engine);
    expect(exportReminderStates()).toEqual([{ id: 'td:t9:2026-03-09', kind: 'todo', refId: 't9', state: 'done' }]);
  });
});

describe('applyReminderStates', () => {
  it('hands the records to the running engine and refreshes the store only on a change', () => {
    const f = fakeReminders();
    f.env.events = [event('e1', '组会', at('10:00'))];
    f.engine.rebuild();
    const refresh = vi.fn();
    expect(applyReminderStates([{ id: `ev:e1:${DAY}`, state: 'done' }])).toBe(0);
    setRunningReminders(f.engine, refresh);
    expect(applyReminderStates([{ id: 'other', state: 'done' }])).toBe(0);
    expect(refresh).not.toHaveBeenCalled();
    expect(applyReminderStates([{ id: `ev:e1:${DAY}`, state: 'done' }])).toBe(1);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(f.item(`ev:e1:${DAY}`)!.state).toBe('done');
    expect(applyReminderStates('junk' as never)).toBe(0);
  });
});

describe('the reminder adopter', () => {
  it('replaces the state of newly built reminders while installed', () => {
    const f = fakeReminders();
    f.deps.adopt = adoptReminder;
    f.env.events = [event('e1', '组会', at('10:00'))];
    setReminderAdopter((it) => ({ ...it, state: 'skipped', note: '已收起' }));
    f.engine.rebuild();
    expect(f.item(`ev:e1:${DAY}`)).toMatchObject({ state: 'skipped', note: '已收起' });
    setReminderAdopter(null);
    f.env.events.push(event('e2', '站会', at('11:00')));
    f.engine.rebuild();
    expect(f.item(`ev:e2:${DAY}`)!.state).toBe('pending');
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayjs } from '../../shell/dates';
import { dayKey } from '../schedule';
import type { QuietHours, ReminderEvent, ReminderTodo } from './engine';
import type { ReminderItem, ReminderState } from './items';
import { DAY, MIN, at, event, fakeReminders } from './testDeps';

type Fake = ReturnType<typeof fakeReminders>;
const clock = (ms: number) => vi.setSystemTime(ms);
const NEXT = '2026-03-11';

beforeEach(() => {
  vi.useFakeTimers();
  clock(at('08:00'));
});
afterEach(() => {
  vi.useRealTimers();
});

/** An item placed straight into the engine's list. */
function put(f: Fake, item: Partial<ReminderItem> & Pick<ReminderItem, 'id'>): ReminderItem {
  const full: ReminderItem = { kind: 'event', title: item.id, fireAt: at('09:00'), state: 'pending', ...item };
  f.engine.items.push(full);
  return full;
}

describe('quiet hours, pause and meetings', () => {
  it.each([
    ['23:00', '07:00', '06:59', true],
    ['23:00', '07:00', '07:00', false],
    ['23:00', '07:00', '23:00', true],
    ['23:00', '07:00', '22:59', false],
    ['23:00', '07:00', '00:00', true],
    ['09:00', '09:00', '09:00', false],
    ['09:00', '09:00', '03:00', false],
    ['12:00', '13:30', '12:00', true],
    ['12:00', '13:30', '13:29', true],
    ['12:00', '13:30', '13:30', false],
    ['12:00', '13:30', '11:59', false],
    ['7', '9', '07:00', true],
    ['7', '9', '09:00', false],
    ['', '07:00', '03:00', false],
  ])('quiet %s to %s, at %s: %s', (start, end, t, quiet) => {
    const f = fakeReminders();
    f.env.quiet = { start, end, meeting: true };
    expect(f.engine.inQuiet(at(t))).toBe(quiet);
  });

  it('a pause holds until its end and names itself as the reason outside quiet hours', () => {
    const f = fakeReminders();
    f.engine.pause(30);
    expect(f.engine.pausedUntil).toBe(at('08:30'));
    expect(f.engine.held(at('08:29:59'))).toBe(true);
    expect(f.engine.held(at('08:30'))).toBe(false);
    expect(f.engine.holdReason(at('08:10'))).toBe('paused');
    expect(f.engine.holdReason(at('23:30'))).toBe('quiet');
    expect(f.engine.pausedUntilAt()).toBe(at('08:30'));
    clock(at('08:30'));
    expect(f.engine.pausedUntilAt()).toBe(0);
  });

  it.each([
    ['with an end, at 10:59', { endAt: at('11:00') }, '10:59', true],
    ['with an end, at the end', { endAt: at('11:00') }, '11:00', false],
    ['before the start', { endAt: at('11:00') }, '09:59', false],
    ['without an end, at 10:29', {}, '10:29', true],
    ['without an end, after 30 minutes', {}, '10:30', false],
  ])('meeting from 10:00 %s', (_name, extra, t, meeting) => {
    const f = fakeReminders();
    f.env.events = [event('m', '评审会', at('10:00'), extra)];
    expect(f.engine.inMeeting(at(t))).toBe(meeting);
    f.env.quiet = { ...f.env.quiet, meeting: false };
    expect(f.engine.inMeeting(at(t))).toBe(false);
  });

  it('counts a timed occurrence that runs the whole day as a meeting from the start of the day', () => {
    const f = fakeReminders();
    f.env.events = [event('a', '出差', at('00:00'), { endAt: at('00:00', NEXT) })];
    expect(f.engine.inMeeting(at('15:00'))).toBe(true);
  });

  it.each([
    ['with an end', { endAt: at('00:00', NEXT) }],
    ['without an end', {}],
  ])('an all-day occurrence %s is no meeting', (_name, extra) => {
    const f = fakeReminders();
    f.env.events = [event('a', '妈妈生日', at('00:00'), { allDay: true, ...extra })];
    expect(['00:00', '00:10', '15:00', '23:59'].filter((t) => f.engine.inMeeting(at(t)))).toEqual([]);
  });
});

describe('an all-day event', () => {
  const AFTER = '2026-03-12';
  const QUIET_OFF = { start: '00:00', end: '00:00', meeting: true };
  const LATE_QUIET = { start: '22:00', end: '10:00', meeting: true };
  const DEFAULT_QUIET = { start: '23:00', end: '07:00', meeting: true };

  /** Runs the engine from 08:00 the day before the event to noon of the day after it; what rang, and when. */
  function ringsOver(ev: Partial<ReminderEvent>, quiet: QuietHours, todos: ReminderTodo[] = []) {
    const f = fakeReminders();
    f.env.quiet = quiet;
    const birthday = event('b', '妈妈生日', at('00:00', NEXT), { allDay: true, remindBeforeMin: 15, ...ev });
    const on = (t: number) => (dayKey(t) === NEXT ? [birthday] : []);
    f.deps.eventsToday = () => on(Date.now());
    f.deps.eventsTomorrow = () => on(Date.now() + 24 * 60 * MIN);
    f.deps.todosToday = () => todos.filter((t) => dayKey(t.dueAt) === dayKey(Date.now()));
    const rang: string[] = [];
    f.deps.notify = (title, body) => void rang.push(`${dayKey(Date.now())} ${dayjs().format('HH:mm')} ${title}: ${body}`);
    f.engine.start();
    vi.advanceTimersByTime(at('12:00', AFTER) - at('08:00'));
    f.engine.stop();
    return { rang, f };
  }

  it.each([
    ['no end, lead 15, default quiet hours', {}, DEFAULT_QUIET, `${NEXT} 09:00`],
    ['no end, lead 15, quiet hours off', {}, QUIET_OFF, `${NEXT} 09:00`],
    ['an end, lead 15, quiet hours off', { endAt: at('00:00', AFTER) }, QUIET_OFF, `${NEXT} 09:00`],
    ['an end, lead 15, default quiet hours', { endAt: at('00:00', AFTER) }, DEFAULT_QUIET, `${NEXT} 09:00`],
    ['no lead, quiet hours until 10:00', { remindBeforeMin: 0 }, LATE_QUIET, `${NEXT} 10:00`],
    ['a lead of 2 hours, quiet hours off', { remindBeforeMin: 120 }, QUIET_OFF, `${NEXT} 09:00`],
    ['a lead of a day, quiet hours off', { remindBeforeMin: 1440 }, QUIET_OFF, `${DAY} 09:00`],
    ['a lead of a day, quiet hours until 10:00', { remindBeforeMin: 1440 }, LATE_QUIET, `${DAY} 10:00`],
  ])('with %s rings once, on time, on its day in the morning or by its lead', (_name, ev, quiet, when) => {
    const { rang } = ringsOver(ev, quiet);
    expect(rang).toEqual([`${when} 日程提醒: 妈妈生日`]);
  });

  it.each([
    ['with an end', { endAt: at('00:00', AFTER) }],
    ['without an end', {}],
  ])('%s holds no to-do of its day', (_name, ev) => {
    const { rang, f } = ringsOver(ev, DEFAULT_QUIET, [{ id: 't1', title: '订蛋糕', dueAt: at('15:00', NEXT) }]);
    expect(rang).toEqual([`${NEXT} 09:00 日程提醒: 妈妈生日`, `${NEXT} 15:00 订蛋糕: 订蛋糕`]);
    expect(f.stored.get(NEXT)!.find((it) => it.id === `td:t1:${NEXT}`)).toMatchObject({ state: 'fired', firedAt: at('15:00', NEXT) });
  });

  it('held by a pause, the summary reads "全天" for its time', () => {
    const f = fakeReminders();
    clock(at('08:50'));
    f.env.events = [event('b', '妈妈生日', at('00:00'), { allDay: true, remindBeforeMin: 15 })];
    f.engine.start();
    f.engine.pause(30);
    vi.advanceTimersByTime(31 * MIN);
    f.engine.stop();
    expect(f.notified).toEqual([{ title: 'Mivo', body: '暂停期间有 1 条提醒:全天 妈妈生日,已过 20 分钟 · 暂停结束后补的' }]);
  });
});

describe('building the day', () => {
  it('builds events, to-dos, brief, review and water prompts, sorted by time', () => {
    const f = fakeReminders();
    f.env.events = [
      event('e1', '组会', at('10:00'), { remindBeforeMin: 15, location: '3楼', endAt: at('11:00') }),
      event('e2', '站会', at('10:00')),
    ];
    f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('17:00') }];
    f.env.care = { ...f.env.care, brief: true, review: true, water: true, waterEveryH: 3 };
    f.engine.rebuild();
    expect(f.engine.date).toBe(DAY);
    expect(f.engine.items.map((it) => [it.id, it.kind, it.title, it.fireAt])).toEqual([
      [`brief:${DAY}`, 'daily_brief', '早安简报', at('07:30')],
      [`water:${DAY}:9`, 'care_water', '喝水,顺便起来走两步', at('09:00')],
      [`ev:e1:${DAY}`, 'event', '组会', at('09:45')],
      [`ev:e2:${DAY}`, 'event', '站会', at('10:00')],
      [`water:${DAY}:12`, 'care_water', '喝水,顺便起来走两步', at('12:00')],
      [`water:${DAY}:15`, 'care_water', '喝水,顺便起来走两步', at('15:00')],
      [`td:t1:${DAY}`, 'todo', '交报告', at('17:00')],
      [`water:${DAY}:18`, 'care_water', '喝水,顺便起来走两步', at('18:00')],
      [`review:${DAY}`, 'daily_review', '晚间回顾', at('22:30')],
    ]);
    expect(f.item(`ev:e1:${DAY}`)).toEqual({
      id: `ev:e1:${DAY}`,
      kind: 'event',
      refId: 'e1',
      title: '组会',
      location: '3楼',
      fireAt: at('09:45'),
      at: at('10:00'),
      state: 'pending',
    });
    expect(f.item(`td:t1:${DAY}`)).toMatchObject({ refId: 't1', at: at('17:00'), state: 'pending' });
    expect(f.stored.get(DAY)).toEqual(f.engine.items);
  });

  it.each([
    ['care off', { careEnabled: false, water: true }, []],
    ['water off', { careEnabled: true, water: false }, []],
    ['brief at an unreadable time', { brief: true, briefTime: '' }, []],
    ['brief without minutes', { brief: true, briefTime: '7' }, [`brief:${DAY}`]],
  ])('%s', (_name, care, ids) => {
    const f = fakeReminders();
    f.env.care = { ...f.env.care, ...care };
    f.engine.rebuild();
    expect(f.engine.items.map((it) => it.id)).toEqual(ids);
    if (ids.length) expect(f.engine.items[0]!.fireAt).toBe(at('07:00'));
  });
});

describe('rebuild merge', () => {
  const ID = `ev:e1:${DAY}`;
  function setup(lead = 15) {
    const f = fakeReminders();
    f.env.events = [event('e1', '组会', at('10:00'), { remindBeforeMin: lead, location: '3楼' })];
    f.engine.rebuild();
    return f;
  }
  const move = (f: Fake, start: string, extra = {}) => {
    f.env.events = [event('e1', '组会', at(start), { remindBeforeMin: 15, location: '3楼', ...extra })];
    f.engine.rebuild();
  };

  it('a pending reminder moved later starts over and keeps its snooze count', () => {
    const f = setup();
    f.item(ID)!.snoozeCount = 2;
    move(f, '11:00');
    expect(f.item(ID)).toMatchObject({ state: 'pending', fireAt: at('10:45'), at: at('11:00'), snoozeCount: 2 });
  });

  it('a fired reminder moved later fires again at the new time', () => {
    const f = setup();
    clock(at('09:45'));
    f.engine.tick();
    expect(f.item(ID)!.state).toBe('fired');
    move(f, '11:00');
    expect(f.item(ID)).toMatchObject({ state: 'pending', fireAt: at('10:45') });
    expect(f.item(ID)!.firedAt).toBeUndefined();
  });

  it.each<ReminderState>(['snoozed', 'done', 'skipped'])('a %s reminder moved keeps its state and takes the new time', (state) => {
    const f = setup();
    Object.assign(f.item(ID)!, { state, snoozeUntil: at('09:55') });
    move(f, '11:00');
    expect(f.item(ID)).toMatchObject({ state, fireAt: at('10:45'), at: at('11:00'), snoozeUntil: at('09:55') });
  });

  it('a reminder moved into the past stays pending and fires at the next tick', () => {
    const f = setup();
    move(f, '08:05');
    expect(f.item(ID)).toMatchObject({ state: 'pending', fireAt: at('07:50') });
    f.engine.tick();
    expect(f.item(ID)).toMatchObject({ state: 'fired', lateMin: 10 });
  });

  it('an unchanged time keeps the item, taking the new title and lead but not the new location', () => {
    const f = setup();
    clock(at('09:45'));
    f.engine.tick();
    f.env.events = [event('e1', '周会', at('10:00'), { remindBeforeMin: 30, location: '5楼' })];
    f.engine.rebuild();
    expect(f.item(ID)).toMatchObject({ state: 'fired', title: '周会', fireAt: at('09:30'), location: '3楼' });
  });

  it.each<[ReminderState, ReminderState | null, string | undefined]>([
    ['pending', null, undefined],
    ['snoozed', 'skipped', '已经不用提醒了'],
    ['quiet_held', 'skipped', '已经不用提醒了'],
    ['fired', 'fired', undefined],
    ['done', 'done', undefined],
  ])('the event deleted while %s: %s', (from, to, note) => {
    const f = setup();
    Object.assign(f.item(ID)!, { state: from, snoozeUntil: from === 'snoozed' ? at('09:55') : undefined });
    f.env.events = [];
    f.engine.rebuild();
    const it = f.item(ID);
    if (to === null) expect(it).toBeUndefined();
    else {
      expect(it).toMatchObject({ state: to });
      expect(it!.note).toBe(note);
      expect(it!.snoozeUntil).toBeUndefined();
    }
  });

  it('keeps sitting prompts and turns a pending brief away when the brief is switched off', () => {
    const f = fakeReminders();
    f.env.care = { ...f.env.care, brief: true, briefTime: '09:00' };
    f.engine.rebuild();
    put(f, { id: `sit:${DAY}:1`, kind: 'care_sit', state: 'fired', fireAt: at('08:00'), firedAt: at('08:00') });
    f.env.care = { ...f.env.care, brief: false };
    f.engine.rebuild();
    expect(f.engine.items.map((it) => it.id)).toEqual([`sit:${DAY}:1`]);
  });

  it('passes only newly built items through the adopter', () => {
    const f = fakeReminders();
    f.env.events = [event('e1', '组会', at('10:00'))];
    f.deps.adopt = (item) => ({ ...item, state: 'snoozed', snoozeUntil: at('10:30') });
    f.engine.rebuild();
    expect(f.item(ID)).toMatchObject({ state: 'snoozed', snoozeUntil: at('10:30') });
    f.deps.adopt = (item) => ({ ...item, state: 'done' });
    f.engine.rebuild();
    expect(f.item(ID)!.state).toBe('snoozed');
  });

  it.each<[ReminderState, boolean]>([
    ['done', true],
    ['skipped', false],
    ['quiet_held', true],
    ['snoozed', true],
    ['fired', true],
  ])('a carried %s reminder stays in the list: %s', (state, stays) => {
    const f = fakeReminders();
    f.engine.rebuild();
    put(f, { id: 'td:t9:2026-03-09', kind: 'todo', refId: 't9', carried: true, state, fireAt: at('20:00', '2026-03-09') });
    f.engine.rebuild();
    expect(f.item('td:t9:2026-03-09') !== undefined).toBe(stays);
  });
});

describe('catch-up at start', () => {
  function startAt(t: string, setup: (f: Fake) => void) {
    clock(at(t));
    const f = fakeReminders();
    setup(f);
    f.engine.start(30_000, false);
    return f;
  }

  it('a missed to-do fires at once, late and woken, and the missed brief before noon too', () => {
    const f = startAt('08:00', (f) => {
      f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('07:50') }];
      f.env.care = { ...f.env.care, brief: true };
      f.env.brief = { title: '早,小米。今天 1 件事。', body: '全天  出差' };
    });
    expect(f.item(`td:t1:${DAY}`)).toMatchObject({
      state: 'fired',
      firedAt: at('08:00'),
      lateMin: 10,
      lateReason: 'wake',
      note: '已过 10 分钟',
    });
    expect(f.item(`brief:${DAY}`)).toMatchObject({ state: 'fired', lateReason: 'wake', lateMin: 30 });
    expect(f.notified).toEqual([
      { title: '早,小米。今天 1 件事。', body: '已过 30 分钟 · 电脑刚唤醒\n全天  出差', meta: { id: `brief:${DAY}`, kind: 'daily_brief' } },
      { title: '交报告', body: '交报告(已过 10 分钟 · 电脑刚唤醒)', meta: { id: `td:t1:${DAY}`, kind: 'todo' } },
    ]);
    expect(f.inApp.map((it) => it.id)).toEqual([`brief:${DAY}`, `td:t1:${DAY}`]);
    expect(f.briefs).toEqual(['daily_brief']);
  });

  it.each<[string, string, (f: Fake) => void, string, Partial<ReminderItem>]>([
    ['brief at 11:59', '11:59', (f) => (f.env.care.brief = true), `brief:${DAY}`, { state: 'fired', lateReason: 'wake' }],
    ['brief at noon', '12:00', (f) => (f.env.care.brief = true), `brief:${DAY}`, { state: 'skipped', note: '今天的简报已经过了时候' }],
    ['water', '11:40', (f) => (f.env.care.water = true), `water:${DAY}:11`, { state: 'skipped', note: '过了就不补了' }],
    ['review', '22:40', (f) => (f.env.care.review = true), `review:${DAY}`, { state: 'skipped', note: '过了就不补了' }],
    [
      'to-do in quiet hours',
      '23:30',
      (f) => (f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('22:00') }]),
      `td:t1:${DAY}`,
      { state: 'quiet_held', heldBy: 'quiet' },
    ],
    [
      'brief in quiet hours',
      '23:30',
      (f) => (f.env.care.brief = true),
      `brief:${DAY}`,
      { state: 'quiet_held', heldBy: 'quiet' },
    ],
    [
      'event during a stored pause',
      '08:00',
      (f) => {
        f.env.events = [event('e1', '组会', at('07:40'), { endAt: at('07:45') })];
        f.engine.pause(30);
      },
      `ev:e1:${DAY}`,
      { state: 'quiet_held', heldBy: 'paused' },
    ],
  ])('%s', (_name, t, setup, id, expected) => {
    const f = startAt(t, (f) => {
      f.env.care = { ...f.env.care };
      setup(f);
    });
    expect(f.item(id)).toMatchObject(expected);
  });

  it('leaves a reminder due less than two minutes ago to the tick, which fires it on time', () => {
    const f = startAt('08:00', (f) => (f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('07:59') }]));
    const it = f.item(`td:t1:${DAY}`)!;
    expect(it.state).toBe('fired');
    expect(it.lateReason).toBeUndefined();
    expect(it.lateMin).toBeUndefined();
    expect(f.notified).toEqual([{ title: '交报告', body: '交报告', meta: { id: it.id, kind: 'todo' } }]);
  });

  it('persists the caught-up list', () => {
    const f = startAt('08:00', (f) => (f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('07:50') }]));
    expect(f.stored.get(DAY)![0]).toMatchObject({ id: `td:t1:${DAY}`, state: 'fired', lateReason: 'wake' });
  });
});

describe('tick rules for due reminders', () => {
  const WATER = `water:${DAY}:11`;
  const TODO = `td:t1:${DAY}`;
  const EV = `ev:e1:${DAY}`;
  const meeting = (f: Fake) => f.env.events.push(event('m', '评审会', at('10:30'), { endAt: at('11:30') }));
  const pauseAt = (f: Fake, t: string, minutes: number) => {
    clock(at(t));
    f.engine.pause(minutes);
  };
  const water = (f: Fake) => (f.env.care = { ...f.env.care, water: true, waterEveryH: 2 });
  const todo = (f: Fake) => (f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('11:00') }]);
  const ev = (f: Fake) => f.env.events.push(event('e1', '面试', at('11:00')));

  it.each<[string, (f: Fake) => void, string, string, Partial<ReminderItem>]>([
    ['water during a pause', (f) => (water(f), pauseAt(f, '10:50', 30)), '11:00', WATER, { state: 'skipped', note: '勿扰时段,过了不补' }],
    ['water in quiet hours', (f) => (water(f), (f.env.quiet.start = '10:00'), (f.env.quiet.end = '12:00')), '11:00', WATER, { state: 'skipped', note: '勿扰时段,过了不补' }],
    ['water seen 31 minutes late', water, '11:31', WATER, { state: 'skipped', note: '过了就不补了' }],
    ['water seen 29 minutes late', water, '11:29', WATER, { state: 'fired' }],
    ['water during a meeting', (f) => (water(f), meeting(f)), '11:00', WATER, { state: 'skipped', note: '会议中已静默' }],
    ['to-do during a meeting', (f) => (todo(f), meeting(f)), '11:00', TODO, { state: 'quiet_held', heldBy: 'meeting' }],
    ['to-do during a meeting that does not hold', (f) => (todo(f), meeting(f), (f.env.quiet.meeting = false)), '11:00', TODO, { state: 'fired' }],
    ['to-do during a pause', (f) => (todo(f), pauseAt(f, '10:50', 30)), '11:00', TODO, { state: 'quiet_held', heldBy: 'paused' }],
    ['event during a meeting', (f) => (ev(f), meeting(f)), '11:00', EV, { state: 'fired' }],
    ['event in quiet hours', (f) => (ev(f), (f.env.quiet.start = '10:00')), '11:00', EV, { state: 'quiet_held', heldBy: 'quiet' }],
    ['review in quiet hours', (f) => ((f.env.care.review = true), (f.env.quiet.start = '22:00')), '22:30', `review:${DAY}`, { state: 'skipped', note: '勿扰时段,过了不补' }],
    ['review during a meeting', (f) => ((f.env.care.review = true), f.env.events.push(event('m', '夜会', at('22:00')))), '22:30', `review:${DAY}`, { state: 'fired' }],
    ['brief due at noon', (f) => ((f.env.care.brief = true), (f.env.care.briefTime = '12:00')), '12:00', `brief:${DAY}`, { state: 'skipped', note: '今天的简报已经过了时候' }],
    ['brief during a pause', (f) => ((f.env.care.brief = true), (f.env.care.briefTime = '11:00'), pauseAt(f, '10:50', 30)), '11:00', `brief:${DAY}`, { state: 'quiet_held', heldBy: 'paused' }],
    ['brief during a meeting', (f) => ((f.env.care.brief = true), (f.env.care.briefTime = '11:00'), meeting(f)), '11:00', `brief:${DAY}`, { state: 'fired' }],
    ['a snooze that ended', (f) => (todo(f), f.engine.rebuild(), f.engine.snooze(TODO, 30)), '11:30', TODO, { state: 'fired' }],
    ['a snooze still running', (f) => (todo(f), f.engine.rebuild(), f.engine.snooze(TODO, 30)), '11:29', TODO, { state: 'snoozed' }],
  ])('%s', (_name, setup, t, id, expected) => {
    const f = fakeReminders();
    f.env.care = { ...f.env.care };
    f.env.quiet = { ...f.env.quiet };
    setup(f);
    f.engine.rebuild();
    clock(at(t));
    f.engine.tick();
    expect(f.item(id)).toMatchObject(expected);
  });

  it('a care prompt fires in the app only', () => {
    const f = fakeReminders();
    f.env.care = { ...f.env.care, water: true };
    f.engine.rebuild();
    clock(at('09:00'));
    f.engine.tick();
    expect(f.notified).toEqual([]);
    expect(f.inApp.map((it) => [it.id, it.state])).toEqual([[`water:${DAY}:9`, 'fired']]);
  });
});

describe('firing', () => {
  it.each<[string, Partial<ReminderItem>, string | undefined, number, { title: string; body: string }]>([
    ['an event with a place', { kind: 'event', title: '组会', location: '3楼' }, undefined, 0, { title: '日程提醒', body: '组会\n3楼' }],
    ['a late event with a place', { kind: 'event', title: '组会', location: '3楼' }, undefined, 5 * MIN, { title: '日程提醒', body: '组会(已过 5 分钟)\n3楼' }],
    ['a to-do with a note', { kind: 'todo', title: '交报告' }, '顺手带伞', 0, { title: '交报告', body: '交报告(顺手带伞)' }],
    ['a late to-do: the late label wins over the note', { kind: 'todo', title: '交报告' }, '顺手带伞', 3 * MIN, { title: '交报告', body: '交报告(已过 3 分钟)' }],
    ['a to-do ignores a place', { kind: 'todo', title: '交报告', location: '3楼' }, undefined, 0, { title: '交报告', body: '交报告' }],
    ['a brief without content', { kind: 'daily_brief', title: '早安简报' }, undefined, 0, { title: '早安简报', body: '早安简报' }],
    ['a review', { kind: 'daily_review', title: '晚间回顾' }, undefined, 0, { title: '晚间回顾', body: '晚间回顾' }],
  ])('%s', (_name, fields, note, lateMs, expected) => {
    const f = fakeReminders();
    const it = put(f, { id: 'x', ...fields, fireAt: Date.now() - lateMs });
    f.engine.fire(it, note, lateMs);
    expect(f.notified).toEqual([{ ...expected, meta: { id: 'x', kind: it.kind } }]);
    expect(f.inApp).toEqual([expect.objectContaining({ id: 'x', state: 'fired', firedAt: Date.now() })]);
  });

  it('a brief with content on time carries the content as it is, then reports the brief', () => {
    const f = fakeReminders();
    f.env.brief = { title: '早,你好。今天没有安排。', body: '' };
    const it = put(f, { id: 'b', kind: 'daily_brief', title: '早安简报', fireAt: Date.now() });
    f.engine.fire(it);
    expect(f.notified).toEqual([{ title: '早,你好。今天没有安排。', body: '', meta: { id: 'b', kind: 'daily_brief' } }]);
    expect(f.briefs).toEqual(['daily_brief']);
    const r = put(f, { id: 'r', kind: 'daily_review', title: '晚间回顾' });
    f.engine.fire(r);
    expect(f.briefs).toEqual(['daily_brief', 'daily_review']);
  });
});

describe('release summaries', () => {
  it('a to-do held by a meeting is delivered in one summary when the meeting ends; an event fires at once', () => {
    const f = fakeReminders();
    f.env.events = [event('m', '评审会', at('10:00'), { endAt: at('10:30') })];
    f.env.todos = [{ id: 't1', title: '写周报', dueAt: at('10:10') }];
    f.engine.rebuild();
    clock(at('10:00'));
    f.engine.tick();
    expect(f.notified).toEqual([{ title: '日程提醒', body: '评审会', meta: { id: `ev:m:${DAY}`, kind: 'event' } }]);
    for (const t of ['10:10', '10:29']) {
      clock(at(t));
      f.engine.tick();
      expect(f.item(`td:t1:${DAY}`)).toMatchObject({ state: 'quiet_held', heldBy: 'meeting' });
    }
    clock(at('10:30'));
    f.engine.tick();
    expect(f.notified.at(-1)).toEqual({ title: 'Mivo', body: '会议期间有 1 条提醒:10:10 写周报,已过 20 分钟 · 会议结束后补的' });
    const it = f.item(`td:t1:${DAY}`)!;
    expect(it).toMatchObject({ state: 'fired', firedAt: at('10:30'), lateMin: 20, lateReason: 'meeting', note: '会议后补发' });
    expect(it.heldBy).toBeUndefined();
    expect(f.inApp.at(-1)).toMatchObject({ id: it.id, state: 'fired' });
  });

  it.each([
    [4, ' …'],
    [3, ''],
  ])('%i items released from quiet hours list three lines', (count, tail) => {
    const f = fakeReminders();
    const names = ['A', 'B', 'C', 'D'].slice(0, count);
    f.env.events = names.map((n, i) => event(n, `会${n}`, at('06:00') + i * 10 * MIN));
    clock(at('05:50'));
    f.engine.rebuild();
    clock(at('06:35'));
    f.engine.tick();
    expect(f.engine.items.every((it) => it.state === 'quiet_held' && it.heldBy === 'quiet')).toBe(true);
    expect(f.notified).toEqual([]);
    clock(at('07:00'));
    f.engine.tick();
    expect(f.notified).toEqual([
      {
        title: 'Mivo',
        body:
          `勿扰时段里有 ${count} 条提醒:06:00 会A,已过 1 小时 · 勿扰结束后补的 · ` +
          '06:10 会B,已过 50 分钟 · 勿扰结束后补的 · 06:20 会C,已过 40 分钟 · 勿扰结束后补的' +
          tail,
      },
    ]);
    expect(f.engine.items.map((it) => it.note)).toEqual(names.map(() => '勿扰补发'));
    expect(f.inApp.map((it) => it.title)).toEqual(names.map((n) => `会${n}`));
  });

  it('a quiet hold outlasting quiet hours waits for the pause to end too', () => {
    const f = fakeReminders();
    f.env.events = [event('e1', '晨跑', at('06:30'))];
    clock(at('06:00'));
    f.engine.rebuild();
    f.engine.pause(90);
    clock(at('06:30'));
    f.engine.tick();
    clock(at('07:00'));
    f.engine.tick();
    expect(f.item(`ev:e1:${DAY}`)).toMatchObject({ state: 'quiet_held', heldBy: 'quiet' });
    clock(at('07:30'));
    f.engine.tick();
    expect(f.notified.map((n) => n.body)).toEqual(['勿扰时段里有 1 条提醒:06:30 晨跑,已过 1 小时 · 勿扰结束后补的']);
  });

  it('releases one group per reason in the order meeting, quiet, paused, carried', () => {
    const f = fakeReminders();
    clock(at('09:00'));
    f.engine.rebuild();
    put(f, { id: 'p', kind: 'todo', title: '付款', state: 'quiet_held', heldBy: 'paused', fireAt: at('08:59') });
    put(f, { id: 'c', kind: 'todo', title: '房租', state: 'quiet_held', heldBy: 'carried', carried: true, fireAt: at('22:30', '2026-03-09') });
    put(f, { id: 'q1', kind: 'event', title: '晨会', state: 'quiet_held', heldBy: 'quiet', fireAt: at('06:50') });
    put(f, { id: 'q2', kind: 'event', title: '早餐', state: 'quiet_held', fireAt: at('06:40') });
    put(f, { id: 'm', kind: 'todo', title: '回邮件', state: 'quiet_held', heldBy: 'meeting', fireAt: at('08:50') });
    f.engine.fireHeldSummary(f.engine.items.slice(), at('09:00'));
    expect(f.notified.map((n) => [n.title, n.body, n.meta])).toEqual([
      ['Mivo', '会议期间有 1 条提醒:08:50 回邮件,已过 10 分钟 · 会议结束后补的', undefined],
      ['Mivo', '勿扰时段里有 2 条提醒:06:50 晨会,已过 2 小时 · 勿扰结束后补的 · 06:40 早餐,已过 2 小时 · 勿扰结束后补的', undefined],
      ['Mivo', '暂停期间有 1 条提醒:08:59 付款,已过 1 分钟 · 暂停结束后补的', undefined],
      ['Mivo', '昨天没送到的 1 条提醒:22:30 房租,已过 10 小时 · 昨天没送到', undefined],
    ]);
    expect(f.inApp.map((it) => it.id)).toEqual(['m', 'q1', 'q2', 'p', 'c']);
    expect(f.item('p')).toMatchObject({ note: '暂停后补发', lateReason: 'paused' });
    expect(f.item('p')!.lateMin).toBeUndefined();
    expect(f.item('c')).toMatchObject({ note: '昨天没送到', lateReason: 'carried', lateMin: 630 });
    expect(f.item('q2')).toMatchObject({ note: '勿扰补发', lateReason: 'quiet' });
  });

  it.each<[string, Partial<ReminderItem>, string, Partial<ReminderItem>]>([
    ['a held brief before noon fires alone', { kind: 'daily_brief', title: '早安简报', fireAt: at('07:30'), heldBy: 'paused' }, '08:00', { state: 'fired', lateReason: 'paused', lateMin: 30 }],
    ['a held brief at noon is dropped', { kind: 'daily_brief', title: '早安简报', fireAt: at('07:30'), heldBy: 'quiet' }, '12:00', { state: 'skipped', note: '今天的简报已经过了时候' }],
    ['a held review is dropped', { kind: 'daily_review', title: '晚间回顾', fireAt: at('22:30'), heldBy: 'quiet' }, '23:00', { state: 'skipped', note: '过了就不补了' }],
    ['a held care prompt is dropped', { kind: 'care_water', title: '喝水', fireAt: at('07:00'), heldBy: 'paused' }, '08:00', { state: 'skipped', note: '过了就不补了' }],
  ])('%s', (_name, fields, t, expected) => {
    const f = fakeReminders();
    f.env.brief = { title: '早,你好。今天没有安排。', body: '3 条待办' };
    const it = put(f, { id: 'x', state: 'quiet_held', ...fields });
    clock(at(t));
    f.engine.fireHeldSummary([it], at(t));
    expect(it).toMatchObject(expected);
    expect(it.heldBy).toBeUndefined();
    if (expected.state === 'fired') {
      expect(f.notified).toEqual([
        { title: '早,你好。今天没有安排。', body: '已过 30 分钟 · 暂停结束后补的\n3 条待办', meta: { id: 'x', kind: 'daily_brief' } },
      ]);
      expect(f.briefs).toEqual(['daily_brief']);
    } else expect(f.notified).toEqual([]);
  });

  it('does nothing for an empty list', () => {
    const f = fakeReminders();
    f.engine.rebuild();
    const saves = f.saves.length;
    f.engine.fireHeldSummary([], Date.now());
    expect(f.saves.length).toBe(saves);
  });
});

describe('pause and resume', () => {
  it('resume ticks at once and releases what the pause held', () => {
    const f = fakeReminders();
    f.env.events = [event('e1', '站会', at('08:10'))];
    f.engine.rebuild();
    f.engine.pause(60);
    clock(at('08:10'));
    f.engine.tick();
    expect(f.item(`ev:e1:${DAY}`)).toMatchObject({ state: 'quiet_held', heldBy: 'paused' });
    clock(at('08:20'));
    f.engine.resume();
    expect(f.engine.pausedUntilAt()).toBe(0);
    expect(f.notified).toEqual([{ title: 'Mivo', body: '暂停期间有 1 条提醒:08:10 站会,已过 10 分钟 · 暂停结束后补的' }]);
  });

  it('a pause that runs out releases at the next tick', () => {
    const f = fakeReminders();
    f.env.events = [event('e1', '站会', at('08:10'))];
    f.engine.rebuild();
    f.engine.pause(30);
    clock(at('08:10'));
    f.engine.tick();
    clock(at('08:30'));
    f.engine.tick();
    expect(f.item(`ev:e1:${DAY}`)).toMatchObject({ state: 'fired', note: '暂停后补发' });
  });
});

describe('day roll and carry-over', () => {
  it('a reminder still snoozed at midnight moves into the new day', () => {
    const f = fakeReminders();
    const ID = `ev:e1:${DAY}`;
    f.env.events = [event('e1', '夜宵', at('22:50'))];
    clock(at('22:40'));
    f.engine.rebuild();
    clock(at('22:50'));
    f.engine.tick();
    expect(f.engine.snooze(ID, 120)).toBe(120);
    f.env.events = [event('e2', '早会', at('09:00', NEXT))];
    clock(at('00:00:30', NEXT));
    f.engine.tick();
    expect(f.engine.date).toBe(NEXT);
    expect(f.item(ID)).toMatchObject({ state: 'snoozed', carried: true, snoozeUntil: at('00:50', NEXT) });
    expect(f.item(`ev:e2:${NEXT}`)).toMatchObject({ state: 'pending' });
    expect(f.stored.get(DAY)!.find((it) => it.id === ID)).toMatchObject({ state: 'skipped', note: '已结转到次日' });
    expect(f.stored.get(NEXT)!.map((it) => it.id)).toEqual([ID, `ev:e2:${NEXT}`]);
  });

  it('a due pending reminder moves as held and is delivered in the carried summary after quiet hours', () => {
    const f = fakeReminders();
    const ID = `td:t1:${DAY}`;
    f.env.todos = [{ id: 't1', title: '交房租', dueAt: at('22:30') }];
    clock(at('22:00'));
    f.engine.rebuild();
    f.env.todos = [];
    clock(at('00:00:30', NEXT));
    f.engine.tick();
    expect(f.item(ID)).toMatchObject({ state: 'quiet_held', heldBy: 'carried', carried: true });
    expect(f.notified).toEqual([]);
    clock(at('07:00', NEXT));
    f.engine.tick();
    expect(f.notified).toEqual([{ title: 'Mivo', body: '昨天没送到的 1 条提醒:22:30 交房租,已过 8 小时 · 昨天没送到' }]);
    expect(f.item(ID)).toMatchObject({ state: 'fired', note: '昨天没送到', lateReason: 'carried' });
  });

  it('leaves day-bound kinds, fired items and ids the new day already has', () => {
    const f = fakeReminders({ [NEXT]: [{ id: 'td:dup', kind: 'todo', title: '重复', fireAt: 1, state: 'pending' }] });
    clock(at('20:00'));
    f.engine.rebuild();
    put(f, { id: 'w', kind: 'care_water', fireAt: at('17:00') });
    put(f, { id: 'b', kind: 'daily_brief', fireAt: at('07:30'), state: 'quiet_held' });
    put(f, { id: 'r', kind: 'daily_review', fireAt: at('19:30'), state: 'snoozed' });
    put(f, { id: 'f', kind: 'event', fireAt: at('19:00'), state: 'fired' });
    put(f, { id: 'td:dup', kind: 'todo', fireAt: at('19:00'), state: 'snoozed' });
    clock(at('00:01', NEXT));
    expect(f.engine.rollDay(Date.now())).toBe(true);
    expect(f.engine.items.map((it) => it.id)).toEqual(['td:dup']);
    expect(f.engine.items[0]!.carried).toBeUndefined();
    expect(f.stored.get(DAY)!.map((it) => it.state)).toEqual(['pending', 'quiet_held', 'snoozed', 'fired', 'snoozed']);
    expect(f.engine.rollDay(Date.now())).toBe(false);
  });

  it('carries over from the three previous days at start, and no further', () => {
    const y = '2026-03-09';
    const d3 = '2026-03-07';
    const d4 = '2026-03-06';
    const f = fakeReminders({
      [y]: [
        { id: `td:a:${y}`, kind: 'todo', refId: 'a', title: 'A', fireAt: at('20:00', y), state: 'pending' },
        { id: `ev:b:${y}`, kind: 'event', refId: 'b', title: 'B', fireAt: at('20:00', y), state: 'snoozed', snoozeUntil: at('21:00', y) },
        { id: `td:c:${y}`, kind: 'todo', refId: 'c', title: 'C', fireAt: at('23:30', y), state: 'quiet_held', heldBy: 'quiet' },
        { id: `ev:d:${y}`, kind: 'event', refId: 'd', title: 'D', fireAt: at('19:00', y), state: 'fired' },
        { id: `water:${y}:17`, kind: 'care_water', title: 'W', fireAt: at('17:00', y), state: 'pending' },
        { id: `brief:${y}`, kind: 'daily_brief', title: 'Br', fireAt: at('07:30', y), state: 'quiet_held' },
      ],
      [d3]: [{ id: `ev:e:${d3}`, kind: 'event', refId: 'e', title: 'E', fireAt: at('10:00', d3), state: 'snoozed' }],
      [d4]: [{ id: `ev:g:${d4}`, kind: 'event', refId: 'g', title: 'G', fireAt: at('10:00', d4), state: 'snoozed' }],
    });
    f.engine.rebuild();
    f.engine.carryForward(Date.now());
    expect(f.engine.items.map((it) => [it.id, it.state, it.carried])).toEqual([
      [`td:a:${y}`, 'pending', true],
      [`ev:b:${y}`, 'snoozed', true],
      [`td:c:${y}`, 'quiet_held', true],
      [`ev:e:${d3}`, 'snoozed', true],
    ]);
    expect(f.stored.get(y)!.map((it) => [it.state, it.note])).toEqual([
      ['skipped', '已结转到次日'],
      ['skipped', '已结转到次日'],
      ['skipped', '已结转到次日'],
      ['fired', undefined],
      ['pending', undefined],
      ['quiet_held', undefined],
    ]);
    expect(f.stored.get(d4)![0]!.state).toBe('snoozed');
    expect(f.stored.get(DAY)!.length).toBe(4);
  });

  it('a carried reminder missed at start fires as woken', () => {
    const y = '2026-03-09';
    const f = fakeReminders({
      [y]: [{ id: `td:a:${y}`, kind: 'todo', refId: 'a', title: '交房租', fireAt: at('20:00', y), state: 'pending' }],
    });
    f.engine.start(30_000, false);
    expect(f.item(`td:a:${y}`)).toMatchObject({ state: 'fired', carried: true, lateReason: 'wake', note: '已过 720 分钟' });
    expect(f.notified[0]!.body).toBe('交房租(已过 12 小时 · 电脑刚唤醒)');
  });
});

describe('snooze and restore', () => {
  const ID = `ev:e1:${DAY}`;
  function setup() {
    const f = fakeReminders();
    f.env.events = [event('e1', '组会', at('10:00'))];
    f.engine.rebuild();
    return f;
  }

  it('snoozes 10, 10, then 30 minutes, each from the later of now and the running snooze', () => {
    const f = setup();
    expect([f.engine.snooze(ID), f.engine.snooze(ID), f.engine.snooze(ID)]).toEqual([10, 10, 30]);
    expect(f.item(ID)).toMatchObject({ state: 'snoozed', snoozeCount: 3, snoozeUntil: at('10:50') });
    expect(f.engine.nextSnoozeMinutes(ID)).toBe(30);
  });

  it('a snooze after firing counts from now and drops the lateness', () => {
    const f = setup();
    clock(at('10:05'));
    f.engine.tick();
    expect(f.item(ID)!.lateMin).toBe(5);
    expect(f.engine.snooze(ID, 45)).toBe(45);
    expect(f.item(ID)).toMatchObject({ state: 'snoozed', snoozeUntil: at('10:50'), snoozeCount: 1 });
    expect(f.item(ID)!.lateMin).toBeUndefined();
  });

  it.each<[string, ReminderState | 'unknown']>([
    ['done', 'done'],
    ['skipped', 'skipped'],
    ['an unknown id', 'unknown'],
  ])('cannot snooze %s', (_name, state) => {
    const f = setup();
    if (state !== 'unknown') f.item(ID)!.state = state;
    expect(f.engine.snooze(state === 'unknown' ? 'nope' : ID)).toBeNull();
    if (state !== 'unknown') expect(f.item(ID)!.state).toBe(state);
  });

  it.each<[string, string, string, number | null, Partial<ReminderItem>]>([
    ['water at 23:55 past midnight', 'care_water', '23:55', null, { state: 'skipped', note: '今天不再提醒' }],
    ['sitting prompt at 23:55', 'care_sit', '23:55', null, { state: 'skipped', note: '今天不再提醒' }],
    ['water at 23:40 within the day', 'care_water', '23:40', 10, { state: 'snoozed', snoozeUntil: at('23:50') }],
    ['an event past midnight', 'event', '23:55', 10, { state: 'snoozed', snoozeUntil: at('00:05', NEXT) }],
  ])('%s', (_name, kind, t, result, expected) => {
    const f = fakeReminders();
    f.engine.rebuild();
    clock(at(t));
    put(f, { id: 'x', kind: kind as ReminderItem['kind'], fireAt: at(t), state: 'fired', firedAt: at(t) });
    expect(f.engine.snooze('x')).toBe(result);
    expect(f.item('x')).toMatchObject(expected);
  });

  it.each([
    [undefined, 10],
    [0, 10],
    [1, 10],
    [2, 30],
    [5, 30],
  ])('after %s snoozes the next one is %i minutes', (count, minutes) => {
    const f = setup();
    f.item(ID)!.snoozeCount = count;
    expect(f.engine.nextSnoozeMinutes(ID)).toBe(minutes);
    expect(f.engine.nextSnoozeMinutes('nope')).toBe(10);
  });

  it.each<[string, Partial<ReminderItem>, string, Partial<ReminderItem>, number | undefined]>([
    ['a snoozed, fired reminder goes back to fired', { state: 'snoozed', firedAt: at('10:00'), snoozeUntil: at('10:10'), snoozeCount: 3, lateMin: 4, note: 'n' }, '10:05', { state: 'fired' }, 2],
    ['a snoozed reminder that never fired goes back to pending', { state: 'snoozed', snoozeUntil: at('10:10'), snoozeCount: 1 }, '08:00', { state: 'pending' }, 0],
    ['a skipped reminder without snoozes', { state: 'skipped', note: '这次跳过', heldBy: 'quiet' }, '08:00', { state: 'pending' }, undefined],
    ['a skipped reminder with count 0', { state: 'skipped', snoozeCount: 0 }, '08:00', { state: 'pending' }, undefined],
    ['a fired reminder moved later', { state: 'skipped', firedAt: at('09:00') }, '08:00', { state: 'pending' }, undefined],
  ])('restore: %s', (_name, fields, t, expected, count) => {
    const f = setup();
    Object.assign(f.item(ID)!, fields);
    clock(at(t));
    expect(f.engine.restore(ID)).toBe(true);
    const it = f.item(ID)!;
    expect(it).toMatchObject(expected);
    expect([it.heldBy, it.snoozeUntil, it.note, it.lateMin, it.snoozeCount]).toEqual([undefined, undefined, undefined, undefined, count]);
  });

  it.each<ReminderState>(['pending', 'fired', 'done', 'quiet_held'])('restore refuses a %s reminder', (state) => {
    const f = setup();
    f.item(ID)!.state = state;
    expect(f.engine.restore(ID)).toBe(false);
    expect(f.item(ID)!.state).toBe(state);
    expect(f.engine.restore('nope')).toBe(false);
  });
});

describe('done, dismiss and skip once', () => {
  const ID = `ev:e1:${DAY}`;
  const ALL: ReminderState[] = ['pending', 'fired', 'snoozed', 'quiet_held', 'done', 'skipped'];
  function setup(state: ReminderState) {
    const f = fakeReminders();
    f.env.events = [event('e1', '组会', at('10:00'))];
    f.engine.rebuild();
    f.item(ID)!.state = state;
    return f;
  }
  const cases = (op: 'done' | 'dismiss' | 'skipOnce', to: (from: ReminderState) => [ReminderState, string | undefined]) =>
    ALL.map((from) => [op, from, ...to(from)] as const);

  it.each([
    ...cases('done', () => ['done', undefined]),
    ...cases('dismiss', (from) => (from === 'done' ? ['done', undefined] : ['skipped', '已收起'])),
    ...cases('skipOnce', (from) => (from === 'fired' || from === 'done' ? [from, undefined] : ['skipped', '这次跳过'])),
  ])('%s from %s gives %s', (op, from, state, note) => {
    const f = setup(from);
    const saves = f.saves.length;
    f.engine[op](ID);
    expect(f.item(ID)).toMatchObject({ state });
    expect(f.item(ID)!.note).toBe(note);
    expect(f.saves.length).toBe(saves + (state === from && note === undefined ? 0 : 1));
  });

  it('dismiss takes the given note', () => {
    const f = setup('fired');
    f.engine.dismiss(ID, '顺延到明天');
    expect(f.item(ID)).toMatchObject({ state: 'skipped', note: '顺延到明天' });
  });

  it('list hands out a fresh array', () => {
    const f = setup('pending');
    const a = f.engine.list();
    expect(a).toEqual(f.engine.items);
    expect(a).not.toBe(f.engine.items);
    expect(f.engine.list()).not.toBe(a);
  });
});

describe('sitting prompt', () => {
  function setup(care: Record<string, unknown> = {}, sitting = 90) {
    const f = fakeReminders();
    f.env.care = { ...f.env.care, sit: true, ...care };
    f.env.sitting = sitting;
    f.engine.rebuild();
    return f;
  }
  const sits = (f: Fake) => f.engine.items.filter((it) => it.kind === 'care_sit');

  it('raises one prompt, fired in the app, and resets the count', () => {
    const f = setup();
    clock(at('10:00'));
    f.engine.tick();
    expect(sits(f)).toEqual([
      {
        id: `sit:${DAY}:${Math.floor(at('10:00') / MIN)}`,
        kind: 'care_sit',
        title: '坐了挺久了,起身活动一下',
        fireAt: at('10:00'),
        state: 'fired',
        firedAt: at('10:00'),
      },
    ]);
    expect(f.notified).toEqual([]);
    expect(f.inApp.map((it) => it.kind)).toEqual(['care_sit']);
    expect(f.resets()).toBe(1);
    f.engine.tick();
    expect(sits(f).length).toBe(1);
  });

  it.each<[string, Record<string, unknown>, number, string, (f: Fake) => void, boolean]>([
    ['below the threshold', {}, 89, '10:00', () => {}, false],
    ['care switched off', { careEnabled: false }, 90, '10:00', () => {}, false],
    ['sitting prompts off', { sit: false }, 90, '10:00', () => {}, false],
    ['before 09:00', {}, 90, '08:59', () => {}, false],
    ['at 09:00', {}, 90, '09:00', () => {}, true],
    ['at 18:00', {}, 90, '18:00', () => {}, true],
    ['after 18:00', {}, 90, '18:01', () => {}, false],
    ['paused', {}, 90, '10:00', (f) => f.engine.pause(60), false],
    ['in quiet hours', {}, 90, '10:00', (f) => (f.env.quiet = { start: '09:30', end: '11:00', meeting: true }), false],
    ['in a meeting', {}, 90, '10:00', (f) => (f.env.events = [event('m', '评审会', at('09:50'))]), false],
    ['a threshold of 10 counts as 15: 14 minutes', { sitEveryMin: 10 }, 14, '10:00', () => {}, false],
    ['a threshold of 10 counts as 15: 15 minutes', { sitEveryMin: 10 }, 15, '10:00', () => {}, true],
    ['an unset threshold is 90', { sitEveryMin: undefined }, 89, '10:00', () => {}, false],
    ['a threshold of 45', { sitEveryMin: 45 }, 45, '10:00', () => {}, true],
  ])('%s', (_name, care, sitting, t, more, raised) => {
    const f = setup(care, sitting);
    clock(at(t));
    more(f);
    f.engine.maybeSit(Date.now());
    expect(sits(f).length).toBe(raised ? 1 : 0);
  });

  it('waits a full threshold after the last prompt', () => {
    const f = setup();
    clock(at('10:00'));
    f.engine.tick();
    f.env.sitting = 90;
    clock(at('11:29'));
    f.engine.tick();
    expect(sits(f).length).toBe(1);
    clock(at('11:30'));
    f.engine.tick();
    expect(sits(f).length).toBe(2);
  });
});

describe('synced states', () => {
  const ID = `ev:e1:${DAY}`;
  function setup(fields: Partial<ReminderItem>) {
    const f = fakeReminders();
    f.env.events = [event('e1', '组会', at('07:00'))];
    f.engine.rebuild();
    Object.assign(f.item(ID)!, fields);
    return f;
  }
  const fired = { state: 'fired' as const, firedAt: at('07:00') };

  it.each<[string, Partial<ReminderItem>, Record<string, unknown>, number, Partial<ReminderItem>, (keyof ReminderItem)[]]>([
    ['done', { state: 'snoozed', snoozeUntil: at('09:00') }, { state: 'done' }, 1, { state: 'done' }, ['snoozeUntil']],
    ['done on done', { state: 'done' }, { state: 'done' }, 0, { state: 'done' }, []],
    ['skipped with a note', fired, { state: 'skipped', note: '已收起' }, 1, { state: 'skipped', note: '已收起' }, ['snoozeUntil']],
    ['skipped without a note keeps the own note', { ...fired, note: '原来的' }, { state: 'skipped', note: 3 }, 1, { state: 'skipped', note: '原来的' }, []],
    ['skipped on done', { state: 'done' }, { state: 'skipped' }, 0, { state: 'done' }, []],
    ['skipped on skipped', { state: 'skipped', note: 'a' }, { state: 'skipped', note: 'b' }, 0, { note: 'a' }, []],
    ['snoozed', { ...fired, lateMin: 5, snoozeCount: 1 }, { state: 'snoozed', snoozeUntil: at('09:00') }, 1, { state: 'snoozed', snoozeUntil: at('09:00'), snoozeCount: 1 }, ['lateMin']],
    ['snoozed until the same time', { state: 'snoozed', snoozeUntil: at('09:00') }, { state: 'snoozed', snoozeUntil: at('09:00') }, 0, { state: 'snoozed' }, []],
    ['snoozed until another time', { state: 'snoozed', snoozeUntil: at('09:00') }, { state: 'snoozed', snoozeUntil: at('09:30') }, 1, { snoozeUntil: at('09:30') }, []],
    ['snoozed on skipped', { state: 'skipped' }, { state: 'snoozed', snoozeUntil: at('09:00') }, 0, { state: 'skipped' }, ['snoozeUntil']],
    ['snoozed without a time', fired, { state: 'snoozed', snoozeUntil: 'soon' }, 1, { state: 'snoozed' }, ['snoozeUntil']],
    ['pending on a snoozed, fired item', { ...fired, state: 'snoozed', snoozeUntil: at('09:00'), note: 'x' }, { state: 'pending' }, 1, { state: 'fired' }, ['snoozeUntil', 'note']],
    ['no state on a skipped item that never fired', { state: 'skipped', note: 'x' }, {}, 1, { state: 'pending' }, ['note']],
    ['pending on a fired item', fired, { state: 'pending' }, 0, { state: 'fired' }, []],
    ['an unknown state', fired, { state: 'weird' }, 0, { state: 'fired' }, []],
  ])('%s', (_name, fields, record, count, expected, absent) => {
    const f = setup(fields);
    const saves = f.saves.length;
    expect(f.engine.applySynced([{ id: ID, ...record }])).toBe(count);
    expect(f.item(ID)).toMatchObject(expected);
    for (const key of absent) expect(f.item(ID)![key]).toBeUndefined();
    expect(f.saves.length).toBe(saves + (count > 0 ? 1 : 0));
  });

  it('ignores unknown ids and persists once for several changes', () => {
    const f = setup({});
    f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('09:00') }];
    f.engine.rebuild();
    const saves = f.saves.length;
    const n = f.engine.applySynced([
      { id: 'nope', state: 'done' },
      { id: ID, state: 'done' },
      { id: `td:t1:${DAY}`, state: 'skipped' },
    ]);
    expect(n).toBe(2);
    expect(f.saves.length).toBe(saves + 1);
  });

  it('a synced snooze without a time is treated as due instead of silenced for good', () => {
    const f = setup({});
    f.env.todos = [{ id: 't1', title: '交报告', dueAt: at('09:00') }];
    f.engine.rebuild();
    f.engine.applySynced([
      { id: ID, state: 'snoozed' },
      { id: `td:t1:${DAY}`, state: 'snoozed', snoozeUntil: null },
    ]);
    f.engine.tick();
    expect(f.item(ID)).toMatchObject({ state: 'fired', lateMin: 60 });
    clock(at('08:59'));
    f.engine.tick();
    expect(f.item(`td:t1:${DAY}`)!.state).toBe('snoozed');
    clock(at('09:00'));
    f.engine.tick();
    expect(f.item(`td:t1:${DAY}`)!.state).toBe('fired');
  });
});

describe('start and the timer', () => {
  it('ticks at the interval until stopped', () => {
    const f = fakeReminders();
    f.env.events = [event('e1', '站会', at('08:10')), event('e2', '午饭', at('12:00'))];
    f.engine.start();
    expect(f.engine.timer).not.toBeNull();
    vi.advanceTimersByTime(10 * MIN);
    expect(f.item(`ev:e1:${DAY}`)).toMatchObject({ state: 'fired', firedAt: at('08:10') });
    f.engine.stop();
    expect(f.engine.timer).toBeNull();
    vi.advanceTimersByTime(4 * 60 * MIN);
    expect(f.item(`ev:e2:${DAY}`)!.state).toBe('pending');
  });

  it('runs no timer when none is wanted, and restarting keeps a single timer', () => {
    const f = fakeReminders();
    f.env.events = [event('e1', '站会', at('08:10'))];
    f.engine.start(30_000, false);
    expect(f.engine.timer).toBeNull();
    vi.advanceTimersByTime(20 * MIN);
    expect(f.item(`ev:e1:${DAY}`)!.state).toBe('pending');
    f.engine.start(60_000);
    f.engine.start(60_000);
    expect(vi.getTimerCount()).toBe(1);
    f.engine.stop();
  });

  it('persists after every tick', () => {
    const f = fakeReminders();
    f.engine.start(30_000);
    const saves = f.saves.length;
    vi.advanceTimersByTime(90_000);
    expect(f.saves.length - saves).toBe(3);
    f.engine.stop();
  });
});

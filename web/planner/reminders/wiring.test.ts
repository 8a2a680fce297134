import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  EARLIER_RUN,
  MIN,
  QUIET_CARE,
  at,
  eventRec,
  interactions,
  iso,
  item,
  loadKit,
  press,
  settle,
  texts,
  todoRec,
  toastWith,
  type KitOptions,
  type WiringKit,
} from './wiringKit';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The first load of the module graph is the slow part on a busy machine (most of a minute when
// every worker transforms at once): it happens once here, under its own budget, so each test's
// time-out covers only its own work.
beforeAll(async () => {
  await Promise.all([
    import('./index'),
    import('../store'),
    import('./ports'),
    import('./delivery'),
    import('../../shell/toast/toastStore'),
    import('../brief/weather'),
  ]);
});

/** Loads the kit at the given time with the brief, review and water prompts off unless stored otherwise. */
async function started(time: number, o: KitOptions = {}): Promise<WiringKit> {
  vi.setSystemTime(time);
  const k = await loadKit({ ...o, stored: { care: QUIET_CARE, ...(o.stored ?? {}) } });
  await k.R.startReminders();
  await settle();
  return k;
}

const EV = 'ev:e1:2026-03-10';
const standUp = { events: [eventRec('e1', iso('10:00'), { title: '站会', location: '3楼' })] };

describe('startReminders', () => {
  it('builds the day from the schedule, saves the list, shows the tray agenda and runs only once', async () => {
    const k = await started(at('09:00'), {
      schedule: {
        events: [
          eventRec('e3', iso('15:00'), { title: '复盘' }),
          eventRec('e1', iso('10:00'), { title: '站会' }),
          eventRec('e2', iso('11:30'), { title: '午饭' }),
          eventRec('e4', iso('17:00'), { title: '健身' }),
        ],
      },
    });
    expect(k.R.useReminders.get().items.map((it) => [it.id, it.fireAt])).toEqual([
      [EV, at('09:45')],
      ['ev:e2:2026-03-10', at('11:15')],
      ['ev:e3:2026-03-10', at('14:45')],
      ['ev:e4:2026-03-10', at('16:45')],
    ]);
    expect(k.repo.data.get('reminders:2026-03-10')).toHaveLength(4);
    expect(k.fake.named('setTrayToday')).toEqual([[['10:00 站会', '11:30 午饭', '15:00 复盘']]]);
    const engine = k.R.useReminders.get().items;
    await k.R.startReminders();
    expect(k.R.useReminders.get().items).toEqual(engine);
    expect(k.fake.named('setTrayToday')).toHaveLength(1);
  });

  it('shows an all-day event in the tray as "全天" before its title, in start order', async () => {
    const k = await started(at('09:00'), {
      schedule: {
        events: [eventRec('e1', iso('10:00'), { title: '站会' }), eventRec('e2', iso('00:00'), { title: '出差', allDay: true })],
      },
    });
    expect(k.fake.named('setTrayToday').at(-1)).toEqual([['全天 出差', '10:00 站会']]);
  });

  it('a failed read rejects and starts no engine', async () => {
    vi.setSystemTime(at('09:00'));
    const k = await loadKit();
    k.repo.failGet = true;
    await expect(k.R.startReminders()).rejects.toThrow('read refused');
    k.repo.failGet = false;
    await k.R.startReminders();
    expect(k.R.useReminders.get().hydrated).toBe(true);
  });

  it('carries a reminder still snoozed on an earlier day into today', async () => {
    const yesterday = [
      {
        id: 'td:t9:2026-03-09',
        kind: 'todo',
        refId: 't9',
        title: '报销',
        fireAt: at('17:00', '2026-03-09'),
        at: at('17:00', '2026-03-09'),
        state: 'snoozed',
        snoozeUntil: at('17:10', '2026-03-09'),
      },
    ];
    const k = await started(at('08:00'), { stored: { 'reminders:2026-03-09': yesterday } });
    expect(k.R.useReminders.get().items.map((it) => [it.id, it.carried])).toEqual([['td:t9:2026-03-09', true]]);
    expect((k.repo.data.get('reminders:2026-03-09') as { state: string }[])[0].state).toBe('skipped');
  });

  it.each([
    ['30 minutes left', 30 * MIN, at('09:30')],
    ['in the past', -MIN, 0],
    ['absent', null, 0],
  ])('a stored pause %s', async (_, offset, until) => {
    const stored = offset === null ? {} : { reminderPause: at('09:00') + offset };
    const k = await started(at('09:00'), { stored });
    expect(k.R.useReminders.get().pausedUntil).toBe(until);
  });

  it('fetches the weather line for the stored city and listens to the tray and the notifications', async () => {
    const k = await started(at('09:00'), { stored: { care: { ...QUIET_CARE, city: '杭州' } } });
    expect(k.cities).toEqual(['杭州']);
    k.fake.trayPause();
    expect(k.R.useReminders.get().pausedUntil).toBe(at('10:00'));
  });
});

describe('the first start', () => {
  // The brief at 07:30 and a to-do due at 08:00 were due long before the program was started at 09:30.
  const missed = { stored: { care: { ...QUIET_CARE, brief: true } }, schedule: { todos: [todoRec('t1', { title: '交报告', dueAt: iso('08:00') }), todoRec('t2', { title: '打电话', dueAt: iso('09:45') })] } };

  it('makes nothing up as missed, and still rings what falls due afterwards', async () => {
    const k = await started(at('09:30'), missed);
    expect(k.fake.named('notifyReminder')).toEqual([]);
    expect(texts(k)).toEqual([]);
    expect(item(k, 'brief:2026-03-10')).toMatchObject({ state: 'skipped', note: '今天的简报已经过了时候' });
    expect(item(k, 'td:t1:2026-03-10')).toMatchObject({ state: 'skipped', note: '过了就不补了' });
    await vi.advanceTimersByTimeAsync(15 * MIN);
    expect(k.fake.named('notifyReminder')).toEqual([[{ id: 'td:t2:2026-03-10', kind: 'todo', title: '打电话', body: '打电话', intrusive: false }]]);
  });

  it('leaves its day behind, so the next start makes up what it missed, as woken', async () => {
    const first = await started(at('09:30'), { ...missed, schedule: { todos: [] } });
    const kept = Object.fromEntries(first.repo.data);
    const k = await started(at('09:30', '2026-03-11'), { stored: kept, schedule: { todos: [todoRec('t3', { title: '交报告', dueAt: iso('08:00', '2026-03-11') })] } });
    expect(k.fake.named('notifyReminder').map(([n]) => (n as { body: string }).body)).toEqual([
      '已过 2 小时 · 电脑刚唤醒\n1 条待办',
      '交报告(已过 1 小时 · 电脑刚唤醒)',
    ]);
  });
});

describe('the store follows the engine', () => {
  const NEXT = '2026-03-11';
  const morning = { events: [eventRec('e1', iso('09:00', NEXT), { title: '早会' }), eventRec('e2', iso('12:00', NEXT), { title: '午饭' })] };
  const ids = (k: WiringKit) => k.R.useReminders.get().items.map((it) => [it.id, it.state]);

  it.each([
    ['running across midnight', () => vi.advanceTimersByTimeAsync(13 * MIN)],
    // A sleep: the clock jumps, then the timer's one late tick.
    ['asleep over midnight', () => (vi.setSystemTime(at('00:03', NEXT)), vi.advanceTimersByTimeAsync(30_000))],
  ])('%s, the new day\'s reminders are listed', async (_, pass) => {
    const k = await started(at('23:50'), { stored: EARLIER_RUN, schedule: morning });
    expect(ids(k)).toEqual([]);
    await pass();
    expect(ids(k)).toEqual([
      ['ev:e1:2026-03-11', 'pending'],
      ['ev:e2:2026-03-11', 'pending'],
    ]);
  });

  it('asleep past a water prompt, it is shown skipped; idle ticks show nothing new', async () => {
    const k = await started(at('10:50'), { stored: { ...EARLIER_RUN, care: { ...QUIET_CARE, water: true } } });
    // What a screen sees: the states at each update of the store (the items change in place).
    const seen: string[] = [];
    const stop = k.R.useReminders.subscribe((s) => void seen.push(s.items.map((it) => `${it.id} ${it.state}`).join(', ')));
    await vi.advanceTimersByTimeAsync(5 * MIN);
    expect(seen).toHaveLength(1);
    vi.setSystemTime(at('11:40'));
    await vi.advanceTimersByTimeAsync(30_000);
    stop();
    expect(seen.at(-1)).toContain('water:2026-03-10:11 skipped');
  });
});

describe('a due event', () => {
  it('raises an actionable notification, the main window and a toast with its buttons', async () => {
    const k = await started(at('09:44'), { schedule: standUp });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(k.fake.named('notifyReminder')).toEqual([
      [{ id: EV, kind: 'event', title: '日程提醒', body: '站会\n3楼', intrusive: true }],
    ]);
    expect(k.fake.named('showMain')).toHaveLength(1);
    const t = toastWith(k, '站会');
    expect(t).toMatchObject({ icon: 'bell', badge: undefined });
    expect(t.actions.map((a) => a.label)).toEqual(['完成', '稍后 10 分钟', '打开']);
    expect(k.tracked).toContainEqual({ name: 'reminder_fired', props: { kind: 'event', late: 0, held: 'no' } });
    expect(item(k, EV)?.state).toBe('fired');
  });

  it('is not intrusive and does not raise the window while focusOnDue is off', async () => {
    const k = await started(at('09:44'), { schedule: standUp });
    k.prefs.focusOnDue = false;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(k.fake.named('notifyReminder')[0][0]).toMatchObject({ intrusive: false });
    expect(k.fake.named('showMain')).toEqual([]);
  });

  it('"稍后 10 分钟" snoozes and confirms in minutes; the interaction is reported with its delay', async () => {
    const k = await started(at('09:44'), { schedule: standUp });
    await vi.advanceTimersByTimeAsync(60_000);
    const firedAt = item(k, EV)!.firedAt!;
    vi.setSystemTime(firedAt + 42_500);
    await press(k, '站会', '稍后 10 分钟');
    expect(item(k, EV)).toMatchObject({ state: 'snoozed', snoozeUntil: firedAt + 42_500 + 10 * MIN });
    expect(toastWith(k, '好,10 分钟后再提醒你').icon).toBe('check');
    expect(interactions(k)).toEqual([{ kind: 'event', action: 'snooze', delay: 42 }]);
  });

  it('"完成" marks the reminder and the occurrence done', async () => {
    const k = await started(at('09:44'), { schedule: standUp });
    await vi.advanceTimersByTimeAsync(60_000);
    await press(k, '站会', '完成');
    expect(item(k, EV)?.state).toBe('done');
    expect(k.S.useSchedule.get().events[0].doneOn).toEqual(['2026-03-10']);
    expect(interactions(k)).toEqual([{ kind: 'event', action: 'done', delay: 0 }]);
  });

  it('"打开" reports the opening and shows today', async () => {
    const k = await started(at('09:44'), { schedule: standUp });
    await vi.advanceTimersByTimeAsync(60_000);
    await press(k, '站会', '打开');
    expect(k.views).toEqual(['today']);
    expect(interactions(k)).toEqual([{ kind: 'event', action: 'open', delay: 0 }]);
  });

  it('a late one carries its late label as the badge; a note without a label goes in brackets', async () => {
    const k = await started(at('09:55'), { schedule: standUp, stored: EARLIER_RUN });
    const t = toastWith(k, '站会');
    expect(t.badge).toBe('已过 10 分钟 · 电脑刚唤醒');
    expect(k.fake.named('notifyReminder')[0][0]).toMatchObject({ body: '站会(已过 10 分钟 · 电脑刚唤醒)\n3楼' });
  });
});

describe('snooze', () => {
  it('of a pending item due in an hour confirms with the new clock time', async () => {
    const k = await started(at('08:45'), { schedule: standUp });
    expect(k.R.useReminders.snooze(EV)).toBe(10);
    expect(toastWith(k, '好,推到 09:55').icon).toBe('check');
  });

  it('a care prompt pushed past midnight is not snoozed: its note is the answer', async () => {
    const k = await started(at('11:00'), { stored: { care: { ...QUIET_CARE, water: true } } });
    const water = 'water:2026-03-10:11';
    expect(item(k, water)?.state).toBe('fired');
    vi.setSystemTime(at('23:55'));
    expect(k.R.useReminders.snooze(water)).toBeNull();
    expect(toastWith(k, '今天不再提醒').icon).toBe('bell');
  });

  it('of an unknown id says it will not come again today', async () => {
    const k = await started(at('08:45'));
    expect(k.R.useReminders.snooze('ev:nope:2026-03-10')).toBeNull();
    expect(texts(k)).toEqual(['这条今天不再提醒了']);
    expect(interactions(k)).toEqual([]);
  });

  it('from a native toast is silent', async () => {
    const k = await started(at('09:44'), { schedule: standUp });
    await vi.advanceTimersByTimeAsync(60_000);
    const before = texts(k);
    k.fake.action(EV, 'snooze');
    expect(item(k, EV)?.state).toBe('snoozed');
    expect(texts(k)).toEqual(before);
  });
});

describe('skipOnce', () => {
  it('skips a pending reminder with a toast whose "撤销" restores it', async () => {
    const k = await started(at('08:00'), { schedule: standUp });
    k.R.useReminders.skipOnce(EV);
    expect(item(k, EV)).toMatchObject({ state: 'skipped', note: '这次跳过' });
    expect(interactions(k)).toEqual([{ kind: 'event', action: 'skip', delay: -1 }]);
    await press(k, '这一次不提醒了 —— 规则没变', '撤销');
    expect(item(k, EV)?.state).toBe('pending');
  });

  it('undone when it can no longer be restored, says so', async () => {
    const k = await started(at('08:00'), { schedule: standUp });
    k.R.useReminders.skipOnce(EV);
    k.R.useReminders.done(EV);
    await press(k, '这一次不提醒了 —— 规则没变', '撤销');
    expect(toastWith(k, '这条已经不在可撤销的状态了').icon).toBe('bell');
    expect(item(k, EV)?.state).toBe('done');
  });

  it('of a fired reminder changes nothing and claims nothing', async () => {
    const k = await started(at('09:46'), { schedule: standUp });
    k.R.useReminders.skipOnce(EV);
    expect(item(k, EV)?.state).toBe('fired');
    expect(texts(k)).not.toContain('这一次不提醒了 —— 规则没变');
  });
});

describe('a lead that reaches back over midnight', () => {
  const NEXT = '2026-03-11';
  const night = (quietStart: string, quietEnd: string) => ({ care: { ...QUIET_CARE, quietStart, quietEnd } });

  it('rings the evening before, on time, and not again after midnight', async () => {
    const k = await started(at('23:40'), { stored: night('01:00', '06:00'), schedule: { events: [eventRec('e1', iso('00:10', NEXT), { title: '夜车' })] } });
    await vi.advanceTimersByTimeAsync(16 * MIN);
    expect(k.fake.named('notifyReminder')).toEqual([[{ id: 'ev:e1:2026-03-11', kind: 'event', title: '日程提醒', body: '夜车', intrusive: true }]]);
    expect(item(k, 'ev:e1:2026-03-11')).toMatchObject({ state: 'fired', firedAt: at('23:55') });
    await vi.advanceTimersByTimeAsync(40 * MIN);
    expect(k.fake.named('notifyReminder')).toHaveLength(1);
  });

  it('a daily event after midnight rings each evening; the occurrence yesterday evening covered is not caught up today', async () => {
    const daily = eventRec('e1', iso('00:05', '2026-03-01'), { title: '吃药', repeat: 'daily' });
    // Yesterday's list already rang for today's 00:05 at 23:50.
    const yesterday = [{ id: 'ev:e1:2026-03-10', kind: 'event', refId: 'e1', title: '吃药', fireAt: at('23:50', '2026-03-09'), at: at('00:05'), state: 'fired', firedAt: at('23:50', '2026-03-09') }];
    const k = await started(at('23:30'), { stored: { ...night('01:00', '06:00'), 'reminders:2026-03-09': yesterday }, schedule: { events: [daily] } });
    expect(k.fake.named('notifyReminder')).toEqual([]);
    await vi.advanceTimersByTimeAsync(45 * MIN);
    expect(k.fake.named('notifyReminder').map(([n]) => [(n as { id: string }).id, (n as { body: string }).body])).toEqual([['ev:e1:2026-03-11', '吃药']]);
  });

  it('held by quiet hours, the catch-up names the event\'s time', async () => {
    const k = await started(at('23:50'), { stored: night('23:00', '07:00'), schedule: { events: [eventRec('e1', iso('00:14', NEXT), { title: '夜车' })] } });
    await vi.advanceTimersByTimeAsync(10 * MIN);
    // Past midnight it waits in the new day's list, still held by the quiet hours.
    expect(k.repo.data.get('reminders:2026-03-11')).toMatchObject([{ id: 'ev:e1:2026-03-11', state: 'quiet_held', heldBy: 'quiet' }]);
    await vi.advanceTimersByTimeAsync(7 * 60 * MIN + MIN);
    expect(k.fake.named('notify')).toEqual([['Mivo', '勿扰时段里有 1 条提醒:00:14 夜车,已过 7 小时 · 勿扰结束后补的']]);
    expect(k.fake.named('notifyReminder')).toEqual([]);
  });
});

describe('an all-day event from the schedule', () => {
  const NEXT = '2026-03-11';

  it.each([
    ['with an end', { endAt: iso('00:00', '2026-03-12') }],
    ['without an end', {}],
  ])('%s rings on its day at 09:00, not the evening before, and holds no to-do', async (_name, extra) => {
    const schedule = {
      events: [eventRec('b', iso('00:00', NEXT), { title: '妈妈生日', allDay: true, ...extra })],
      todos: [todoRec('t1', { title: '订蛋糕', dueAt: iso('15:00', NEXT) })],
    };
    const k = await started(at('22:00'), { stored: { ...EARLIER_RUN, care: { ...QUIET_CARE, quietStart: '00:00', quietEnd: '00:00' } }, schedule });
    await vi.advanceTimersByTimeAsync(at('15:01', NEXT) - at('22:00'));
    const rang = k.fake.named('notifyReminder').map(([n]) => (n as { id: string }).id);
    expect(rang).toEqual([`ev:b:${NEXT}`, `td:t1:${NEXT}`]);
    expect(item(k, `ev:b:${NEXT}`)).toMatchObject({ state: 'fired', firedAt: at('09:00', NEXT) });
    expect(item(k, `td:t1:${NEXT}`)).toMatchObject({ state: 'fired', firedAt: at('15:00', NEXT) });
  });
});

describe('pause', () => {
  it('stores the end as epoch ms, toasts the resume time, and holds what falls due', async () => {
    const k = await started(at('09:40'), { schedule: standUp });
    k.R.useReminders.pause();
    await settle();
    expect(k.repo.data.get('reminderPause')).toBe(at('10:40'));
    expect(toastWith(k, '提醒已暂停,10:40 恢复').icon).toBe('bell');
    expect(k.R.useReminders.get().pausedUntil).toBe(at('10:40'));
    await vi.advanceTimersByTimeAsync(6 * MIN);
    expect(item(k, EV)).toMatchObject({ state: 'quiet_held', heldBy: 'paused' });
    expect(k.fake.named('notifyReminder')).toEqual([]);
  });

  it('resume stores 0 and delivers what was held at once', async () => {
    const k = await started(at('09:40'), { schedule: standUp });
    k.R.useReminders.pause(30);
    await vi.advanceTimersByTimeAsync(6 * MIN);
    k.R.useReminders.resume();
    await settle();
    expect(k.repo.data.get('reminderPause')).toBe(0);
    expect(k.R.useReminders.get().pausedUntil).toBe(0);
    expect(item(k, EV)).toMatchObject({ state: 'fired', note: '暂停后补发' });
    // The line names the event's time, not the moment its reminder was due.
    expect(k.fake.named('notify')[0]).toEqual(['Mivo', '暂停期间有 1 条提醒:10:00 站会,已过 1 分钟 · 暂停结束后补的']);
  });
});

describe('care prompts', () => {
  const water = { stored: { care: { ...QUIET_CARE, water: true } } };

  it('raise the tray count and toast; focusing the window clears the badge', async () => {
    const k = await started(at('10:59') + 45_000, water);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(k.fake.named('setTrayCare')).toEqual([['喝水,顺便起来走两步', 1]]);
    expect(toastWith(k, '喝水,顺便起来走两步')).toMatchObject({ icon: 'bell', ttl: 6000, actions: [] });
    window.dispatchEvent(new Event('focus'));
    expect(k.fake.named('setTrayCare')).toEqual([['喝水,顺便起来走两步', 1], [null, 0]]);
    window.dispatchEvent(new Event('focus'));
    expect(k.fake.named('setTrayCare')).toHaveLength(2);
  });

  it('show no toast while the user typed in the last 2 seconds, but still count on the tray', async () => {
    const k = await started(at('10:59') + 45_000, water);
    await vi.advanceTimersByTimeAsync(29_000);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(item(k, 'water:2026-03-10:11')?.state).toBe('fired');
    expect(k.fake.named('setTrayCare')).toEqual([['喝水,顺便起来走两步', 1]]);
    expect(texts(k)).toEqual([]);
  });

  it('a key press 2 seconds before does not silence it', async () => {
    const k = await started(at('10:59') + 45_000, water);
    await vi.advanceTimersByTimeAsync(28_000);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    await vi.advanceTimersByTimeAsync(2_000);
    expect(texts(k)).toEqual(['喝水,顺便起来走两步']);
  });
});

describe('to-do reminders', () => {
  const todos = { todos: [todoRec('t1', { title: '交周报', dueAt: iso('10:00') }), todoRec('t2', { title: '买菜', dueAt: iso('00:00'), allDay: true })] };

  it('a to-do without a time reminds at todoRemindTime; its toast offers "勾掉" and "顺延到明天"', async () => {
    const k = await started(at('08:00'), { schedule: todos, stored: { care: { ...QUIET_CARE, todoRemindTime: '08:30' } } });
    expect(item(k, 'td:t2:2026-03-10')?.fireAt).toBe(at('08:30'));
    await vi.advanceTimersByTimeAsync(30 * MIN);
    expect(toastWith(k, '买菜').actions.map((a) => a.label)).toEqual(['勾掉', '顺延到明天']);
    await press(k, '买菜', '顺延到明天');
    expect(item(k, 'td:t2:2026-03-10')).toMatchObject({ state: 'skipped', note: '顺延到明天' });
    const t2 = k.S.useSchedule.get().todos.find((t) => t.id === 't2')!;
    expect(t2.postponed?.at(-1)?.via).toBe('提醒里顺延的');
  });

  it('"勾掉" completes the to-do once', async () => {
    const k = await started(at('09:59'), { schedule: todos });
    await vi.advanceTimersByTimeAsync(60_000);
    await press(k, '交周报', '勾掉');
    expect(k.S.useSchedule.get().todos.find((t) => t.id === 't1')?.done).toBe(true);
    k.R.useReminders.done('td:t1:2026-03-10');
    expect(k.S.useSchedule.get().todos.find((t) => t.id === 't1')?.done).toBe(true);
  });

  it('dismissRemindersFor dismisses the open reminders of one item only', async () => {
    const k = await started(at('08:00'), { schedule: todos });
    k.R.dismissRemindersFor('t1', '顺延到明天');
    expect(item(k, 'td:t1:2026-03-10')).toMatchObject({ state: 'skipped', note: '顺延到明天' });
    expect(item(k, 'td:t2:2026-03-10')?.state).toBe('pending');
  });

  it('a schedule change rebuilds the list and the tray agenda', async () => {
    const k = await started(at('08:00'), { schedule: standUp });
    k.S.useSchedule.addDraft({ kind: 'todo', title: '打电话', dueAt: iso('15:00') } as never);
    k.S.useSchedule.moveEvent('e1', iso('11:00'));
    expect(k.R.useReminders.get().items.map((it) => it.kind)).toEqual(['event', 'todo']);
    expect(item(k, EV)?.fireAt).toBe(at('10:45'));
    expect(k.fake.named('setTrayToday').at(-1)).toEqual([['11:00 站会']]);
  });

  it('a change of the to-dos rebuilds the list but leaves the tray, which shows events only, as it was', async () => {
    const k = await started(at('08:00'), { schedule: standUp });
    const sent = k.fake.named('setTrayToday').length;
    const id = k.S.useSchedule.addDraft({ kind: 'todo', title: '打电话', dueAt: iso('15:00') } as never) as string;
    expect(k.R.useReminders.get().items.map((it) => it.kind)).toEqual(['event', 'todo']);
    k.S.useSchedule.toggleTodo(id);
    expect(k.R.useReminders.get().items.map((it) => it.kind)).toEqual(['event']);
    expect(k.fake.named('setTrayToday')).toHaveLength(sent);
    // The event's own change still reaches the tray, with the day's occurrences looked up afresh.
    k.S.useSchedule.moveEvent('e1', iso('11:00'));
    expect(item(k, EV)?.fireAt).toBe(at('10:45'));
    expect(k.fake.named('setTrayToday').at(-1)).toEqual([['11:00 站会']]);
  });
});

describe('notification actions', () => {
  it('"done" on a repeating event marks only that day’s occurrence', async () => {
    const k = await started(at('09:44'), {
      schedule: { events: [eventRec('e1', iso('10:00', '2026-03-01'), { title: '晨会', repeat: 'daily', doneOn: ['2026-03-09'] })] },
    });
    await vi.advanceTimersByTimeAsync(60_000);
    k.fake.action(EV, 'done');
    expect(k.S.useSchedule.get().events[0].doneOn).toEqual(['2026-03-09', '2026-03-10']);
    expect(item(k, EV)?.state).toBe('done');
  });

  it('"done" on a to-do reminder completes the to-do', async () => {
    const k = await started(at('10:01'), { schedule: { todos: [todoRec('t1', { dueAt: iso('10:00') })] } });
    k.fake.action('td:t1:2026-03-10', 'done');
    expect(k.S.useSchedule.get().todos[0].done).toBe(true);
    expect(item(k, 'td:t1:2026-03-10')?.state).toBe('done');
  });

  it('"postpone" moves the to-do with the via text "toast" and dismisses the reminder', async () => {
    const k = await started(at('10:01'), { schedule: { todos: [todoRec('t1', { dueAt: iso('10:00') })] } });
    k.fake.action('td:t1:2026-03-10', 'postpone');
    expect(k.S.useSchedule.get().todos[0].postponed?.at(-1)?.via).toBe('toast');
    expect(item(k, 'td:t1:2026-03-10')).toMatchObject({ state: 'skipped', note: '已顺延到明天' });
  });

  it.each([
    [EV, 'open', 'today'],
    ['focus:active', 'open', 'focus'],
    ['td:t1:2026-03-10', 'open', 'reminders'],
    ['water:2026-03-10:11', 'whatever', 'reminders'],
  ])('%s with "%s" shows the main window on %s', async (id, action, view) => {
    const k = await started(at('08:00'));
    k.fake.action(id, action);
    expect(k.fake.named('showMain')).toHaveLength(1);
    expect(k.views).toEqual([view]);
  });

  it('a snooze with the moment of the action ends ten minutes after it', async () => {
    const k = await started(at('09:50'), { schedule: standUp, stored: EARLIER_RUN });
    k.R.handleReminderAction(EV, 'snooze', at('09:47'));
    expect(item(k, EV)).toMatchObject({ state: 'snoozed', snoozeUntil: at('09:57') });
    expect(texts(k)).not.toContain('好,7 分钟后再提醒你');
  });
});

describe('brief and review', () => {
  it('the brief notifies with its content, pushes a chat card and is reported; the card is the only in-app sign', async () => {
    const cards: unknown[] = [];
    vi.setSystemTime(at('07:29'));
    const k = await loadKit({
      stored: { care: { ...QUIET_CARE, brief: true } },
      schedule: { events: standUp.events, todos: [todoRec('t1')] },
    });
    k.R.setBriefSink((kind, time) => (cards.push([kind, time]), true));
    await k.R.startReminders();
    await vi.advanceTimersByTimeAsync(60_000);
    const title = '早,小林。今天 1 件事,10:00 站会。';
    expect(k.fake.named('notifyReminder')[0][0]).toMatchObject({ id: 'brief:2026-03-10', kind: 'daily_brief', title, body: '10:00  站会 · 3楼\n1 条待办' });
    expect(cards).toEqual([['morning', '07:30']]);
    expect(texts(k)).toEqual([]);
    expect(k.tracked).toContainEqual({ name: 'brief_shown', props: { kind: 'daily_brief' } });
  });

  it('the review pushed as a card shows no toast beside it', async () => {
    const cards: unknown[] = [];
    vi.setSystemTime(at('22:29'));
    const k = await loadKit({ stored: { ...EARLIER_RUN, care: { ...QUIET_CARE, review: true } }, schedule: { todos: [todoRec('a', { dueAt: iso('09:00') })] } });
    k.R.setBriefSink((kind, time) => (cards.push([kind, time]), true));
    await k.R.startReminders();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(cards).toEqual([['review', '22:30']]);
    // Only the to-do's own (late) reminder: neither "晚间回顾" nor the review's summary.
    expect(texts(k)).toEqual(['a']);
  });

  it.each([
    ['without a chat', null],
    ['with a chat that has no session to take it', () => false],
  ] as const)('%s the brief toasts its title once, with no bare "早安简报" beside it', async (_, sink) => {
    vi.setSystemTime(at('07:31'));
    const k = await loadKit({ stored: { care: { ...QUIET_CARE, brief: true } } });
    k.R.setBriefSink(sink);
    await k.R.startReminders();
    await settle();
    expect(texts(k)).toEqual(['早,小林。今天没有安排。']);
  });

  it('turning the brief off drops the pending brief from today’s list', async () => {
    const k = await started(at('06:00'), { stored: { care: { ...QUIET_CARE, brief: true } } });
    expect(item(k, 'brief:2026-03-10')?.state).toBe('pending');
    k.R.useReminders.setCare({ brief: false });
    expect(item(k, 'brief:2026-03-10')).toBeUndefined();
  });

  it('setCare with a city fetches its weather line', async () => {
    const k = await started(at('06:00'));
    k.R.useReminders.setCare({ city: '成都' });
    k.R.useReminders.setCare({ water: true });
    expect(k.cities).toEqual(['', '成都']);
  });

  it('after a change of city the brief never carries the previous city’s weather', async () => {
    vi.setSystemTime(at('07:00'));
    const k = await loadKit({ stored: { care: { ...QUIET_CARE, brief: true, city: '上海' } } });
    let online = true;
    const answer = (body: unknown) => Promise.resolve(new Response(JSON.stringify(body)));
    k.weather.setWeatherPorts({
      openRepo: async () => k.repo,
      fetch: (url) => {
        if (!online) return Promise.reject(new Error('offline'));
        if (url.includes('/v1/search')) return answer({ results: [{ latitude: 31.2, longitude: 121.5 }] });
        return answer({ daily: { weather_code: [0], temperature_2m_max: [20], temperature_2m_min: [10], precipitation_probability_max: [0] } });
      },
    });
    k.ports.setReminderPorts({ ...k.ports.ports(), fetchWeatherLine: k.weather.fetchWeatherLine });
    await k.R.startReminders();
    await settle();
    expect(k.weather.cachedWeatherLine()).toBe('上海今天晴 10–20°C');
    online = false;
    k.R.useReminders.setCare({ city: '北京' });
    await vi.advanceTimersByTimeAsync(31 * MIN);
    const brief = k.fake.named('notifyReminder')[0][0] as { body: string };
    expect(brief.body).toBe('');
    expect(k.weather.cachedWeatherLine()).toBe('');
  });

  it('the review with two open to-dos offers "全部顺延", which postpones both and reports 2 and 2', async () => {
    const k = await started(at('22:29'), {
      stored: { care: { ...QUIET_CARE, review: true } },
      schedule: { todos: [todoRec('a', { dueAt: iso('09:00') }), todoRec('b', { dueAt: iso('09:00', '2026-03-08') })] },
    });
    await vi.advanceTimersByTimeAsync(60_000);
    const text = '今天完成 0/2 项待办。还有 2 条未完成,要顺延到明天吗?';
    expect(toastWith(k, text).actions.map((a) => a.label)).toEqual(['全部顺延']);
    await press(k, text, '全部顺延');
    expect(k.S.useSchedule.get().todos.map((t) => t.dueAt!.slice(0, 10))).toEqual(['2026-03-11', '2026-03-11']);
    expect(k.tracked).toContainEqual({ name: 'review_confirmed', props: { postponed: 2, undone: 2 } });
  });

  it('the review with nothing open offers "知道了"', async () => {
    const k = await started(at('22:29'), { stored: { care: { ...QUIET_CARE, review: true } } });
    await vi.advanceTimersByTimeAsync(60_000);
    await press(k, '今天没有待办到期。', '知道了');
    expect(k.tracked).toContainEqual({ name: 'review_confirmed', props: { postponed: 0, undone: 0 } });
  });
});

describe('phone-only paths', () => {
  it('stay inert on the desktop: no drain, no quiet hours sent, the timer ticks', async () => {
    const k = await started(at('09:44'), { schedule: standUp });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(k.fake.named('drainNativeActions')).toEqual([]);
    expect(k.fake.named('setNativeQuietHours')).toEqual([]);
    expect(item(k, EV)?.state).toBe('fired');
  });

  it('on a phone: to-do actions apply before the start, others after; quiet hours are sent; no timer', async () => {
    vi.setSystemTime(at('09:50'));
    const k = await loadKit({
      native: true,
      stored: { ...EARLIER_RUN, care: QUIET_CARE },
      schedule: { ...standUp, todos: [todoRec('t1', { dueAt: iso('09:00') })] },
    });
    k.fake.drains.push(
      { actions: [{ verb: 'done', id: 'td:t1:2026-03-10', atMs: at('09:10') }, { verb: 'snooze', id: EV, atMs: at('09:48') }, { junk: 1 }] },
      { actions: [] },
    );
    await k.R.startReminders();
    await settle();
    expect(k.fake.named('drainNativeActions')).toHaveLength(2);
    expect(k.S.useSchedule.get().todos[0].done).toBe(true);
    expect(item(k, EV)).toMatchObject({ state: 'snoozed', snoozeUntil: at('09:58') });
    expect(k.fake.named('setNativeQuietHours')).toEqual([[{ start: '23:00', end: '07:00' }]]);
    k.R.useReminders.setCare({ quietStart: '' });
    expect(k.fake.named('setNativeQuietHours').at(-1)).toEqual([{ start: null, end: '07:00' }]);
    expect(k.fake.named('syncNativeReminders').at(-1)![0]).toEqual([
      { id: EV, kind: 'event', title: '站会', body: '已过 5 分钟', dueAt: new Date(at('09:58')).toISOString(), intrusive: true },
    ]);
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(item(k, EV)?.state).toBe('snoozed');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(item(k, EV)?.state).toBe('fired');
  });

  it('drains at most three rounds; a failed drain is reported and the start goes on', async () => {
    vi.setSystemTime(at('09:00'));
    const k = await loadKit({ native: true, stored: { care: QUIET_CARE } });
    const one = { actions: [{ verb: 'open', id: 'ev:x:2026-03-10' }] };
    k.fake.drains.push(one, one, one, one);
    await k.R.startReminders();
    expect(k.fake.named('drainNativeActions')).toHaveLength(3);

    const k2 = await loadKit({ native: true, stored: { care: QUIET_CARE } });
    k2.fake.drains.push(new Error('plugin gone'));
    await k2.R.startReminders();
    expect(k2.tracked).toContainEqual({ name: 'native_drain_failed' });
    expect(k2.R.useReminders.get().hydrated).toBe(true);
  });
});

describe('native reminder items', () => {
  it.each([
    [{ kind: 'care_water', title: '喝水' }, { kind: 'care', body: '' }],
    [{ kind: 'care_sit', title: '坐' }, { kind: 'care', body: '' }],
    [{ kind: 'daily_brief', title: '早安简报', note: '补发' }, { kind: 'brief', body: '补发' }],
    [{ kind: 'daily_review', title: '晚间回顾' }, { kind: 'review', body: '' }],
    [{ kind: 'event', title: '站会', location: '3楼' }, { kind: 'event', body: '3楼', intrusive: true }],
    [{ kind: 'todo', title: '报销', note: '已过 5 分钟', location: 'x' }, { kind: 'todo', body: '已过 5 分钟' }],
  ])('%j → %j', async (it0, expected) => {
    const { toNativeItems } = await import('./native');
    const [out] = toNativeItems([{ id: 'x', fireAt: at('09:00'), state: 'pending', ...it0 } as never], (kind) => kind === 'event');
    expect(out).toEqual({ id: 'x', title: it0.title, dueAt: new Date(at('09:00')).toISOString(), intrusive: false, ...expected });
  });

  it('leaves out done and skipped items and those without a finite time; a snooze end is the due time', async () => {
    const { toNativeItems } = await import('./native');
    const base = { kind: 'todo', title: 't', fireAt: at('09:00') };
    const out = toNativeItems(
      [
        { ...base, id: 'a', state: 'done' },
        { ...base, id: 'b', state: 'skipped' },
        { ...base, id: 'c', state: 'pending', fireAt: NaN },
        { ...base, id: 'd', state: 'snoozed', snoozeUntil: at('09:30') },
        { ...base, id: 'e', state: 'quiet_held' },
        { ...base, id: 'f', state: 'fired' },
      ] as never,
      () => false,
    );
    expect(out.map((o) => [o.id, o.dueAt])).toEqual([
      ['d', new Date(at('09:30')).toISOString()],
      ['e', new Date(at('09:00')).toISOString()],
      ['f', new Date(at('09:00')).toISOString()],
    ]);
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { dayjs, setWeekStart } from '../../shell/dates';
import { isDoneOn, occurrencesInRange, type EventRecord, type Occurrence, type TodoRecord } from '../schedule';
import { draftTime, pendingChatDrafts } from './chatDrafts';
import { calendarHeader, shiftedAnchor } from './header';
import {
  blockTimeText,
  clockText,
  columnKey,
  dayItems,
  doneOnKey,
  hhmm,
  occurrenceFace,
  occurrenceKey,
  weekBlockTip,
  denseBarText,
  monthCell,
  movedOccurrenceAt,
  movedStart,
  openTodosByDay,
  resizedRange,
  resizedText,
  weekBlockBare,
  weekBlockNarrow,
  weekColumnAt,
  weekColumnLanes,
  weekHours,
  weekUntimed,
  type DaySource,
  type TimelineItem,
} from './items';
import { layoutLanes } from './lanes';
import { openTodoIndex, openTodosOn, overdueTimed } from '../todoIndex';
import { blockBox, blockMinutes, boxAtMinutes, fitHourRange } from '../timeline/geometry';

const t = (s: string) => dayjs(s).valueOf();
const iso = (s: string) => dayjs(s).toISOString();

function ev(over: Partial<EventRecord> = {}): EventRecord {
  return { id: 'e', title: 'e', startAt: iso('2026-03-11T09:00'), remindBeforeMin: 15, repeat: 'none', activity: [], ...over };
}
function todo(over: Partial<TodoRecord> = {}): TodoRecord {
  return { id: 't', title: 't', priority: 'mid', done: false, activity: [], ...over };
}
const occ = (event: EventRecord, startAt = event.startAt, endAt = event.endAt): Occurrence => ({ event, startAt, endAt });

afterEach(() => setWeekStart(1));

describe('layoutLanes', () => {
  const lane = (id: string, a: string, b: string) => ({ id, start: t('2026-03-11T' + a), end: t('2026-03-11T' + b) });
  it.each([
    {
      name: 'three overlapping, then a new cluster at 11:00',
      items: [lane('A', '09:00', '11:00'), lane('B', '09:30', '10:00'), lane('C', '10:00', '10:30'), lane('D', '11:00', '12:00')],
      want: { A: [0, 2], B: [1, 2], C: [1, 2], D: [0, 1] },
    },
    {
      name: 'touching items share a lane',
      items: [lane('A', '09:00', '10:00'), lane('B', '10:00', '11:00')],
      want: { A: [0, 1], B: [0, 1] },
    },
    {
      name: 'a chain keeps one cluster as wide as its widest moment',
      items: [lane('A', '09:00', '10:00'), lane('B', '09:30', '10:30'), lane('C', '10:15', '11:00'), lane('D', '09:45', '10:05')],
      want: { A: [0, 3], B: [1, 3], D: [2, 3], C: [0, 3] },
    },
    {
      name: 'input order does not matter; ties by end',
      items: [lane('B', '09:00', '10:00'), lane('A', '09:00', '09:30')],
      want: { A: [0, 2], B: [1, 2] },
    },
    { name: 'nothing', items: [], want: {} },
  ])('$name', ({ items, want }) => {
    const got = Object.fromEntries(layoutLanes(items).map((x) => [x.id, [x.lane, x.lanes]]));
    expect(got).toEqual(want);
  });
});

describe('calendar header', () => {
  const now = '2026-03-18T14:20';
  it.each([
    ['day', '2026-03-18', '今天', '3月18日 周三'],
    ['day', '2026-03-19', '明天', '3月19日 周四'],
    ['day', '2026-03-17', '3月17日', '3月17日 周二'],
    ['week', '2026-03-20', '本周', '3月16日 – 3月22日'],
    ['week', '2026-03-11', '3月9日 那周', '3月9日 – 3月15日'],
    ['month', '2026-03-02', '3月', '2026'],
    ['month', '2027-01-31', '1月', '2027'],
  ] as const)('%s of %s: %s / %s', (mode, anchor, title, subtitle) => {
    expect(calendarHeader(mode, anchor, now)).toEqual({ title, subtitle });
  });

  it('follows the week start', () => {
    setWeekStart(0);
    expect(calendarHeader('week', '2026-03-11', '2026-03-25')).toEqual({ title: '3月8日 那周', subtitle: '3月8日 – 3月14日' });
  });

  it.each([
    ['day', '2026-02-28', 1, '2026-03-01'],
    ['week', '2026-02-28', -1, '2026-02-21'],
    ['month', '2026-02-28', 1, '2026-03-28'],
    ['month', '2026-01-31', 1, '2026-02-28'],
  ] as const)('%s from %s by %i', (mode, from, n, want) => {
    expect(shiftedAnchor(mode, from, n)).toBe(want);
  });
});

describe('chat drafts', () => {
  const draft = { kind: 'event' as const, title: 'd', startAt: iso('2026-03-11T15:00') };
  it('keeps only pending drafts of every session', () => {
    const sessions = [
      { messages: [{ id: 'm1', draft, draftState: 'pending' }, { id: 'm2', draft, draftState: 'confirmed' }, { id: 'm3' }] },
      { messages: [{ id: 'm4', draft, draftState: 'pending' }] },
    ];
    expect(pendingChatDrafts(sessions).map((d) => d.msgId)).toEqual(['m1', 'm4']);
  });
  it.each([
    [{ startAt: 'a', dueAt: 'b' }, 'a'],
    [{ dueAt: 'b' }, 'b'],
    [{}, undefined],
  ])('draftTime %o', (d, want) => expect(draftTime(d)).toBe(want));

  it('a draft with only a due time sits at its due time; one without either is not shown', () => {
    const items = dayItems(
      {
        events: [],
        todos: [],
        slots: [],
        drafts: [
          { msgId: 'due', draft: { kind: 'todo', title: 'x', dueAt: iso('2026-03-11T16:00') } },
          { msgId: 'none', draft: { kind: 'todo', title: 'y' } },
        ],
      },
      '2026-03-11',
    );
    expect(items.map((i) => [i.key, i.start, i.end])).toEqual([['draft:due', t('2026-03-11T16:00'), t('2026-03-11T17:00')]]);
  });
});

describe('day items', () => {
  it('takes timed occurrences, open timed to-dos due that day, slots; default lengths for items without an end', () => {
    const items = dayItems(
      {
        events: [
          ev({ id: 'one', startAt: iso('2026-03-11T09:00') }),
          ev({ id: 'all', allDay: true, startAt: iso('2026-03-11T00:00') }),
          ev({ id: 'rep', repeat: 'daily', startAt: iso('2026-03-01T07:30'), endAt: iso('2026-03-01T08:00') }),
        ],
        todos: [
          todo({ id: 'open', dueAt: iso('2026-03-11T14:00') }),
          todo({ id: 'done', done: true, dueAt: iso('2026-03-11T14:00') }),
          todo({ id: 'allday', allDay: true, dueAt: iso('2026-03-11T00:00') }),
          todo({ id: 'other', dueAt: iso('2026-03-12T14:00') }),
        ],
        slots: [{ id: 's', todoId: 'open', startAt: iso('2026-03-11T10:00'), endAt: iso('2026-03-11T11:00'), by: 'manual' }],
        drafts: [],
      },
      dayjs('2026-03-11'),
    );
    expect(items.map((i) => [i.key, (i.end - i.start) / 60_000, i.hasEnd])).toEqual([
      ['rep:2026-03-11', 30, true],
      ['one:2026-03-11', 45, false],
      ['todo:open', 30, false],
      ['slot:s', 60, true],
    ]);
  });

  // The day's event blocks as they were worked out before they were kept per events list and day.
  function freshDayItems(src: DaySource, day: string): TimelineItem[] {
    const items: TimelineItem[] = [];
    for (const o of occurrencesInRange(src.events.slice(), day, 1).on(day)) {
      if (o.event.allDay) continue;
      const s = Date.parse(o.startAt);
      const e = o.endAt ? Date.parse(o.endAt) : NaN;
      const sp = e > s ? { start: s, end: e, hasEnd: true } : { start: s, end: s + 45 * 60_000, hasEnd: false };
      items.push({ kind: 'event', key: occurrenceKey(o), occ: o, ...sp });
    }
    return [...items, ...dayItems({ ...src, events: [] }, day)];
  }
  const series: EventRecord[] = [
    ev({ id: 'one', startAt: iso('2026-03-11T09:00'), endAt: iso('2026-03-11T10:00') }),
    ev({ id: 'late', startAt: iso('2026-03-11T23:30'), endAt: iso('2026-03-12T01:00') }),
    ev({ id: 'all', allDay: true, startAt: iso('2026-03-11T00:00') }),
    ev({ id: 'daily', repeat: 'daily', startAt: iso('2026-01-01T07:30'), endAt: iso('2026-01-01T08:00') }),
    ev({ id: 'weekly', repeat: 'weekly', startAt: iso('2026-02-04T09:00') }),
    ev({ id: 'skip', repeat: 'daily', startAt: iso('2026-03-01T09:00'), skippedOn: ['2026-03-12'] }),
    ev({ id: 'same', repeat: 'weekdays', startAt: iso('2026-03-02T09:00'), endAt: iso('2026-03-02T08:00') }),
  ];
  const dayTodos = [todo({ id: 'a', dueAt: iso('2026-03-11T14:00') }), todo({ id: 'b', dueAt: iso('2026-03-12T08:00'), endAt: iso('2026-03-12T09:00') })];
  it.each([
    ['a day with one-offs, repeats and an all-day event', '2026-03-11'],
    ['the next day, with a skipped occurrence', '2026-03-12'],
    ['a weekend day', '2026-03-14'],
    ['a day before any series began', '2025-12-31'],
    ['the day the clocks change where they do', '2026-03-29'],
  ])('%s: the same items, order and fields as worked out afresh', (_n, day) => {
    const src: DaySource = { events: series, todos: dayTodos, slots: [], drafts: [] };
    const want = freshDayItems(src, day);
    expect(dayItems(src, day)).toEqual(want);
    // Again from what is kept, and after a to-do changed.
    expect(dayItems(src, day)).toEqual(want);
    const ticked = { ...src, todos: [{ ...dayTodos[0], done: true }, dayTodos[1]] };
    expect(dayItems(ticked, day)).toEqual(freshDayItems(ticked, day));
  });

  it('a change of the to-dos does not walk the events again; a new events list or another day does', () => {
    let reads = 0;
    const events = new Proxy(series.slice(), {
      get(target, p, r) {
        if (typeof p === 'string' && /^\d+$/.test(p)) reads++;
        return Reflect.get(target, p, r);
      },
    });
    const first = dayItems({ events, todos: dayTodos, slots: [], drafts: [] }, '2026-03-11');
    expect(reads).toBeGreaterThan(0);
    // The week and month views' ranges of the same list may push the day's range out of its cache.
    for (let k = 1; k <= 8; k++) occurrencesInRange(events, '2026-04-01', 7 * k);
    reads = 0;
    const ticked = dayItems({ events, todos: [{ ...dayTodos[0], done: true }], slots: [], drafts: [] }, '2026-03-11');
    expect(reads).toBe(0);
    expect(ticked.filter((i) => i.kind === 'event')).toEqual(first.filter((i) => i.kind === 'event'));
    ticked.filter((i) => i.kind === 'event').forEach((it, k) => expect(it).toBe(first[k]));
    expect(ticked.map((i) => i.key)).not.toContain('todo:a');
    const other = dayItems({ events, todos: [], slots: [], drafts: [] }, '2026-03-12');
    expect(reads).toBeGreaterThan(0);
    expect(other.map((i) => i.key)).not.toContain('skip:2026-03-12');
    // A replaced list is read again: the moved event shows where it went.
    const moved = series.map((e) => (e.id === 'one' ? { ...e, startAt: iso('2026-03-11T15:00'), endAt: undefined } : e));
    const after = dayItems({ events: moved, todos: [], slots: [], drafts: [] }, '2026-03-11');
    expect(after.find((i) => i.key === 'one:2026-03-11')).toMatchObject({ start: t('2026-03-11T15:00'), hasEnd: false });
  });
});

describe('gesture results', () => {
  it('moving a one-off takes the day and minutes; a repeating event keeps its first day', () => {
    const one = ev({ startAt: iso('2026-03-11T09:00') });
    expect(movedStart(occ(one), 2, 45)).toBe(iso('2026-03-13T09:45'));
    const series = ev({ repeat: 'weekly', startAt: iso('2026-02-04T09:00:30') });
    const third = occ(series, iso('2026-03-11T09:00'));
    // Earlier occurrences stay: the series' start day is kept, only the clock time moves.
    expect(movedStart(third, 0, -30)).toBe(iso('2026-02-04T08:30:30'));
    expect(movedOccurrenceAt(third, 0, -30)).toBe(iso('2026-03-11T08:30'));
  });

  it.each([
    ['end grows', '09:00', '10:00', 45, 'end', 30, '09:00', '10:30'],
    ['end stops at 15 minutes', '09:00', '10:00', 45, 'end', -90, '09:00', '09:15'],
    ['start moves, end kept', '09:00', '10:00', 45, 'start', 30, '09:30', '10:00'],
    ['start stops 15 minutes before the end', '09:00', '10:00', 45, 'start', 120, '09:45', '10:00'],
    ['an event without an end counts 45 minutes', '09:00', undefined, 45, 'end', 15, '09:00', '10:00'],
    ['a to-do without an end counts 30 minutes', '09:00', undefined, 30, 'start', -15, '08:45', '09:30'],
  ] as const)('%s', (_n, s, e, def, edge, d, ws, we) => {
    const got = resizedRange(iso('2026-03-11T' + s), e && iso('2026-03-11T' + e), def, edge, d);
    expect(got).toEqual({ startAt: iso('2026-03-11T' + ws), endAt: iso('2026-03-11T' + we) });
  });

  it.each([
    ['on its own day', '2026-03-11T09:00', '2026-03-11T10:30', '09:00 – 10:30'],
    ['into the night', '2026-03-11T22:00', '2026-03-12T01:00', '22:00 – 次日 01:00'],
    ['to midnight, which still closes its day', '2026-03-11T23:00', '2026-03-12T00:00', '23:00 – 00:00'],
    ['over two nights', '2026-03-11T22:00', '2026-03-13T01:00', '22:00 – 3月13日 01:00'],
  ])('a block\'s times %s mark the end\'s day as the detail does', (_n, s, e, want) => {
    expect(blockTimeText(iso(s), iso(e))).toBe(want);
    expect(blockTimeText(iso(s), null)).toBe(want.slice(0, 5));
  });

  it('resize toast', () => {
    expect(resizedText('周会', iso('2026-03-11T09:00'), iso('2026-03-11T10:30'))).toBe('「周会」改为 09:00 – 10:30');
  });

  it('lays a week column\'s overlapping blocks and to-dos side by side, short ones by their least height', () => {
    const o = (id: string, a: string, b: string) => occ(ev({ id }), iso('2026-03-11T' + a), iso('2026-03-11T' + b));
    const t = (id: string, due: string) => ({ id, title: id, priority: 'mid', done: false, activity: [], dueAt: iso('2026-03-11T' + due) }) as TodoRecord;
    const laid = weekColumnLanes(
      [o('a', '14:00', '14:30'), o('b', '14:00', '14:30'), o('c', '14:15', '14:45'), o('d', '16:00', '16:05'), o('e', '16:10', '17:00')],
      [t('t1', '09:00'), t('t2', '09:00')],
      { event: 20, todo: 18 },
    );
    const lanes = Object.fromEntries(laid.map((x) => [x.kind === 'event' ? x.occ.event.id : x.todo.id, [x.lane, x.lanes]]));
    // Two to-dos due the same minute sit beside each other; a 5-minute block drawn 20 minutes tall
    // still pushes the next one aside.
    expect(lanes).toEqual({ a: [0, 3], b: [1, 3], c: [2, 3], d: [0, 2], e: [1, 2], t1: [0, 2], t2: [1, 2] });
  });

  it.each([
    [28 + 0, 0],
    [28 + 99, 0],
    [28 + 100, 1],
    [28 + 699, 6],
    [900, 6],
    [10, 0],
  ])('week column at x=%i', (x, want) => expect(weekColumnAt(x, 0, 728)).toBe(want));

  // A 100 px column leaves 95 px of lanes; a block is its share less 2 px, less its own side borders.
  it.each([
    ['one lane', 100, 1, 3, false],
    ['three lanes: an event keeps 26.7 px inside', 100, 3, 3, false],
    ['three lanes: a to-do marker, with 1 px more of border, is a sliver', 100, 3, 4, true],
    ['four lanes', 100, 4, 3, true],
    ['exactly 26 px inside is a sliver', 2 + 5 + 26 + 3, 1, 3, true],
    ['a column not laid out yet', 0, 4, 3, false],
  ])('week block narrow: %s', (_name, colW, lanes, borders, want) => expect(weekBlockNarrow(colW, lanes, borders)).toBe(want));

  // Bare: no room inside for one 11 px character and a pixel either side.
  it.each([
    ['a sliver of four lanes still shows a character', 100, 4, 3, false],
    ['exactly 12 px inside is bare', 2 + 5 + 12 + 3, 1, 3, true],
    ['13 px inside keeps its text', 2 + 5 + 13 + 3, 1, 3, false],
    ['a crowded hour of twenty lanes', 140, 20, 3, true],
    ['a to-do marker in that column, with 1 px more of border, is bare', 2 + 5 + 13 + 3, 1, 4, true],
    ['a column not laid out yet keeps its text', 0, 20, 3, false],
  ])('week block bare: %s', (_name, colW, lanes, borders, want) => expect(weekBlockBare(colW, lanes, borders)).toBe(want));
});

describe('month cell', () => {
  const day = '2026-03-11';
  it('two one-off events and one to-do show the two events and +1', () => {
    const a = ev({ id: 'a' });
    const b = ev({ id: 'b', startAt: iso('2026-03-11T13:00') });
    const c = monthCell([occ(a), occ(b)], [todo({ dueAt: iso('2026-03-11T18:00') })], day);
    expect([c.chips.map((o) => o.event.id), c.todoChips.length, c.more]).toEqual([['a', 'b'], 0, 1]);
  });
  it('dense repeats go into one bar and leave room for to-dos', () => {
    const daily = ev({ id: 'd', title: '晨会', repeat: 'daily' });
    const wk = ev({ id: 'w', title: '站会', repeat: 'weekdays' });
    const one = ev({ id: 'o' });
    const c = monthCell([occ(daily), occ(wk), occ(one)], [todo({ id: 't1', dueAt: iso('2026-03-11T10:00') }), todo({ id: 't2', dueAt: iso('2026-03-11T11:00') })], day);
    expect([c.dense.length, c.chips.length, c.todoChips.map((x) => x.id), c.more]).toEqual([2, 1, ['t1'], 1]);
    expect(denseBarText(c.dense)).toEqual({ title: '晨会 · 站会', label: '晨会 · 站会(2 条重复日程)' });
  });
});

describe('open to-dos by day', () => {
  it('keeps open to-dos with a due day under its key in list order, and leaves out done and undated ones', () => {
    const list = [
      todo({ id: 'b', dueAt: iso('2026-03-11T18:00') }),
      todo({ id: 'done', done: true, dueAt: iso('2026-03-11T09:00') }),
      todo({ id: 'none' }),
      todo({ id: 'next', allDay: true, dueAt: iso('2026-03-12T00:00') }),
      todo({ id: 'a', dueAt: iso('2026-03-11T00:30') }),
    ];
    const by = openTodosByDay(list);
    expect([...by].map(([k, ts]) => [k, ts.map((x) => x.id)])).toEqual([
      ['2026-03-11', ['b', 'a']],
      ['2026-03-12', ['next']],
    ]);
  });
});

describe('week hours', () => {
  const week = [occ(ev({ id: 'a', startAt: iso('2026-03-11T09:00'), endAt: iso('2026-03-11T10:00') }))];
  // What the week's range held when every open timed to-do was fitted beside the week's occurrences.
  const fitAll = (todos: TodoRecord[], now: string) =>
    fitHourRange([
      ...week.map((o) => ({ startAt: o.startAt, endAt: o.endAt })),
      ...todos.filter((x) => !x.done && x.dueAt && !x.allDay).map((x) => ({ startAt: x.dueAt, endAt: x.endAt })),
      iso(now),
    ]);
  it.each<[string, TodoRecord[], string, [number, number]]>([
    ['no to-dos', [], '2026-03-11T12:00', [8, 22]],
    ['an early to-do of another month', [todo({ id: 'early', dueAt: iso('2026-05-02T06:30') })], '2026-03-11T12:00', [6, 22]],
    ['a late one with an end, and a done one earlier still', [todo({ id: 'late', dueAt: iso('2025-01-02T22:00'), endAt: iso('2025-01-02T23:30') }), todo({ id: 'd', done: true, dueAt: iso('2026-03-11T03:00') })], '2026-03-11T12:00', [8, 24]],
    ['an all-day one and now before dawn', [todo({ id: 'day', allDay: true, dueAt: iso('2026-03-11T00:00') })], '2026-03-11T05:10', [5, 22]],
  ])('%s', (_name, todos, now, want) => {
    expect(weekHours(week, openTodoIndex(todos), now)).toEqual(want);
    expect(fitAll(todos, now)).toEqual(want);
  });
});

describe('the open to-dos index', () => {
  it('is built once per list and finds the overdue timed ones in due order', () => {
    const list = [
      todo({ id: 'b', dueAt: iso('2026-03-11T08:00') }),
      todo({ id: 'a', dueAt: iso('2026-03-10T08:00') }),
      todo({ id: 'day', allDay: true, dueAt: iso('2026-03-09T00:00') }),
      todo({ id: 'later', dueAt: iso('2026-03-11T13:00') }),
      todo({ id: 'done', done: true, dueAt: iso('2026-03-01T08:00') }),
    ];
    const index = openTodoIndex(list);
    expect(openTodoIndex(list)).toBe(index);
    expect(overdueTimed(index, t('2026-03-11T12:00')).map((x) => x.id)).toEqual(['a', 'b']);
    expect(overdueTimed(index, t('2026-03-10T07:00'))).toEqual([]);
    expect(openTodosOn(index, '2026-03-09').map((x) => x.id)).toEqual(['day']);
    expect(openTodoIndex([...list])).not.toBe(index);
  });
});

describe('week untimed row', () => {
  const now = '2026-03-11T12:00';
  const todos = [
    todo({ id: 'late', dueAt: iso('2026-03-10T09:00') }),
    todo({ id: 'late2', dueAt: iso('2026-03-11T08:00') }),
    todo({ id: 'untimed', allDay: true, dueAt: iso('2026-03-11T00:00') }),
    todo({ id: 'tomorrow', allDay: true, dueAt: iso('2026-03-12T00:00') }),
  ];
  const allDay = occ(ev({ id: 'ad', allDay: true, startAt: iso('2026-03-11T00:00') }));
  it('today shows one of each kind and counts the rest', () => {
    const r = weekUntimed(openTodoIndex(todos), [allDay], '2026-03-11', now);
    expect(r.shown.map((e) => [e.kind, e.id])).toEqual([['overdue', 'late'], ['untimed', 'untimed'], ['allday', 'ad']]);
    expect(r.more).toBe(1);
  });
  it('other days show no overdue entries', () => {
    const r = weekUntimed(openTodoIndex(todos), [], '2026-03-12', now);
    expect(r.shown.map((e) => e.id)).toEqual(['tomorrow']);
    expect(r.more).toBe(0);
  });
});

describe('a block read from plain numbers reads as the date library reads it', () => {
  // Around a day's end, past midnight, on a clock change (Asia/Shanghai kept one in 1991), seconds,
  // no end, an end before the start, an end days later.
  const CASES: [string, string | undefined][] = [
    ['2026-12-16T09:00:00+08:00', '2026-12-16T10:30:00+08:00'],
    ['2026-12-16T23:15:00+08:00', '2026-12-17T01:00:00+08:00'],
    ['2026-12-16T23:15:00+08:00', '2026-12-17T00:00:00+08:00'],
    ['2026-12-16T08:07:30.500+08:00', '2026-12-16T08:20:00+08:00'],
    ['2026-12-16T06:00:00+08:00', undefined],
    ['2026-12-16T12:00:00+08:00', '2026-12-16T11:00:00+08:00'],
    ['2026-12-16T12:00:00+08:00', '2026-12-19T09:45:00+08:00'],
    ['1991-04-14T01:30:00+08:00', '1991-04-14T03:30:00+09:00'],
    ['2026-12-16T01:00:00.000Z', '2026-12-16T02:45:00.000Z'],
  ];
  const o = { from: 7, to: 23, hourH: 30, defaultMin: 45, minHeight: 20 };

  it.each(CASES)('%s – %s', (startAt, endAt) => {
    const s = Date.parse(startAt);
    const e = endAt ? Date.parse(endAt) : NaN;
    const m = blockMinutes(s, e);
    expect(boxAtMinutes(m.startMin, m.endMin, o)).toEqual(blockBox(startAt, endAt, o));
    const occ: Occurrence = { event: ev({ title: '例会', startAt, endAt }), startAt, endAt };
    const face = occurrenceFace(occ);
    expect(face.tip).toBe(weekBlockTip('例会', startAt, endAt));
    expect(face.at).toBe(hhmm(startAt));
    expect(boxAtMinutes(face.startMin, face.endMin, o)).toEqual(blockBox(startAt, endAt, o));
    const end = endAt ? e : null;
    expect(blockTimeText(s, end)).toBe(blockTimeText(dayjs(s), end === null ? null : dayjs(end)));
    expect(clockText(s)).toBe(dayjs(startAt).format('HH:mm'));
  });

  it('a done mark is read by day key as isDoneOn reads it by day', () => {
    const e = ev({ doneOn: ['2026-12-16'] });
    for (const key of ['2026-12-16', '2026-12-17']) expect(doneOnKey(e, key)).toBe(isDoneOn(e, key));
    expect(doneOnKey(ev({}), '2026-12-16')).toBe(false);
  });

  it('blocks of one column are keyed by series, to-dos by their own key', () => {
    const occ: Occurrence = { event: ev({ id: 'e1' }), startAt: '2026-12-16T01:00:00.000Z' };
    expect(columnKey({ kind: 'event', key: occurrenceKey(occ), occ })).toBe('e:e1');
    expect(columnKey({ kind: 'todo', key: 'todo:t1' })).toBe('todo:t1');
  });
});

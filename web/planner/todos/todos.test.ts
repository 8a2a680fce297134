import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { dayjs } from '../../shell/dates';
import { fixedClockQuietConsole } from '../../testClock';
import { at, loadStore, pressUndo, settle, shownToasts, type Kit } from '../store/testKit';
import { dueText } from './dueText';
import {
  COLLAPSED_KEY,
  DEFAULT_COLLAPSED,
  groupSortMemo,
  groupTodos,
  limitShowing,
  loadCollapsed,
  moreRowsText,
  saveCollapsed,
  shownRows,
  stepCursor,
  visibleOrder,
} from './groups';
import { openTodoIndex } from '../todoIndex';
import { rangeSlice } from './useTodoPicks';

// Wednesday 10 June 2026, 10:00 in Shanghai.
const T0 = new Date('2026-06-10T10:00:00+08:00').getTime();
fixedClockQuietConsole(T0);

describe('dueText', () => {
  const now = () => dayjs(T0);
  it.each<[string, { dueAt?: string; allDay?: boolean }, boolean, string]>([
    ['undated', {}, false, '未分配'],
    ['today, timed', { dueAt: at('2026-06-10T15:00:00') }, false, '今天 15:00 前'],
    ['tomorrow, timed', { dueAt: at('2026-06-11T09:05:00') }, false, '明天 09:05 前'],
    ['yesterday, a day without a time', { dueAt: at('2026-06-09T00:00:00'), allDay: true }, true, '昨天'],
    ['this year, a day without a time', { dueAt: at('2026-07-01T00:00:00'), allDay: true }, false, '7月1日'],
    ['another year', { dueAt: at('2027-01-03T08:00:00') }, false, '2027年1月3日 08:00 前'],
    ['30 seconds ago counts as one minute', { dueAt: at('2026-06-10T09:59:30') }, true, '今天 09:59 · 已过 1 分钟'],
    ['59 minutes ago', { dueAt: at('2026-06-10T09:00:30') }, true, '今天 09:00 · 已过 59 分钟'],
    ['an hour ago', { dueAt: at('2026-06-10T09:00:00') }, true, '今天 09:00 · 已过 1 小时'],
    ['47 hours ago', { dueAt: at('2026-06-08T10:30:00') }, true, '6月8日 10:30 · 已过 47 小时'],
    ['48 hours ago', { dueAt: at('2026-06-08T10:00:00') }, true, '6月8日 10:00 · 已过 2 天'],
    ['last year', { dueAt: at('2025-12-31T10:00:00') }, true, '2025年12月31日 10:00 · 已过 161 天'],
  ])('%s', (_, todo, overdue, want) => {
    expect(dueText(todo, overdue, now())).toBe(want);
  });
});

describe('rangeSlice', () => {
  const order = ['a', 'b', 'c', 'd'];
  it.each<[string | null, string, string[]]>([
    ['b', 'd', ['b', 'c', 'd']],
    ['d', 'b', ['b', 'c', 'd']],
    ['c', 'c', ['c']],
    ['a', 'd', order],
    [null, 'c', ['c']],
    ['x', 'c', ['c']],
    ['a', 'x', ['x']],
  ])('from %j to %j', (a, b, want) => {
    expect(rangeSlice(order, a, b)).toEqual(want);
  });
});

describe('groups and the visible order', () => {
  const todo = (id: string, extra: object = {}) => ({ id, title: id, priority: 'mid' as const, done: false, activity: [], ...extra });
  const todos = [
    todo('o2', { priority: 'low' }),
    todo('o1', { priority: 'high' }),
    todo('w1', { stage: 'waiting' }),
    todo('d1', { stage: 'doing', manualRank: 1 }),
    todo('d0', { stage: 'doing', manualRank: 0 }),
    todo('x1', { done: true, stage: 'doing' }),
  ];
  const trash = [{ ...todo('t2'), deletedAt: at('2026-06-09T10:00:00') }, { ...todo('t1'), deletedAt: at('2026-06-08T10:00:00') }];
  const groups = groupTodos(todos, trash);

  it('puts each to-do in its bucket in list order, and the trash as stored', () => {
    expect(groups.map((g) => [g.bucket, g.items.map((t) => t.id)])).toEqual([
      ['open', ['o1', 'o2']],
      ['waiting', ['w1']],
      ['doing', ['d0', 'd1']],
      ['done', ['x1']],
      ['trash', ['t2', 't1']],
    ]);
  });

  it('counts a closed group without sorting it or reading its records\' times', () => {
    const done = Array.from({ length: 1000 }, (_, i) => todo('x' + i, { done: true, dueAt: at('2026-06-01T10:00:00') }));
    const parse = vi.spyOn(Date, 'parse');
    try {
      const closed = groupTodos([...todos, ...done], trash, (b) => b !== 'done' && b !== 'trash');
      expect(closed.map((g) => [g.bucket, g.count, g.items.length])).toEqual([
        ['open', 2, 2],
        ['waiting', 1, 1],
        ['doing', 2, 2],
        ['done', 1001, 0],
        ['trash', 2, 0],
      ]);
      expect(parse).not.toHaveBeenCalled();
    } finally {
      parse.mockRestore();
    }
  });

  it('re-sorts only the groups whose members changed', () => {
    const memo = groupSortMemo();
    const before = groupTodos(todos, trash, () => true, memo);
    // Ticking the waiting one moves it to the done group: open and doing keep their sorted lists.
    const ticked = todos.map((t) => (t.id === 'w1' ? { ...t, done: true } : t));
    const after = groupTodos(ticked, trash, () => true, memo);
    expect(after[0].items).toBe(before[0].items);
    expect(after[2].items).toBe(before[2].items);
    expect(after.map((g) => g.items.map((t) => t.id))).toEqual([['o1', 'o2'], [], ['d0', 'd1'], ['w1', 'x1'], ['t2', 't1']]);
  });

  it.each<[string, number, number, string[], number, string | null, string]>([
    ['fewer rows than the limit', 3, 30, ['r0', 'r1', 'r2'], 0, null, ''],
    ['as many as the limit', 30, 30, [], 0, null, ''],
    ['more than the limit', 100, 30, [], 70, 'r30', '再显示 30 条'],
    ['less than a step hidden', 100, 90, [], 10, 'r90', '再显示 10 条'],
  ])('a group of %s draws its first rows', (_name, n, limit, firstRows, hidden, restId, text) => {
    const items = Array.from({ length: n }, (_, i) => ({ id: 'r' + i }));
    const d = shownRows(items, limit);
    expect(d.rows.length).toBe(Math.min(n, limit));
    if (firstRows.length) expect(d.rows.map((r) => r.id)).toEqual(firstRows);
    expect([d.hidden, d.restId]).toEqual([hidden, restId]);
    if (hidden) expect(moreRowsText(d.hidden)).toBe(text);
  });

  it.each<[number, number, number]>([
    [0, 30, 30],
    [29, 30, 30],
    [30, 30, 60],
    [89, 30, 90],
    [10, 90, 90],
  ])('the row at %d under a limit of %d draws with a limit of %d', (index, limit, want) => {
    expect(limitShowing(index, limit)).toBe(want);
  });

  it('walks only the groups that show; a collapsed one shows while a row is dragged over it', () => {
    expect(visibleOrder(groups, DEFAULT_COLLAPSED, null)).toEqual(['o1', 'o2', 'w1', 'd0', 'd1']);
    expect(visibleOrder(groups, DEFAULT_COLLAPSED, 'b:done')).toEqual(['o1', 'o2', 'w1', 'd0', 'd1', 'x1']);
    expect(visibleOrder(groups, { waiting: true }, null)).toEqual(['o1', 'o2', 'd0', 'd1', 'x1', 't2', 't1']);
  });

  it.each<[string | null, 1 | -1, string | null]>([
    [null, -1, 'a'],
    [null, 1, 'a'],
    ['a', 1, 'b'],
    ['c', 1, 'c'],
    ['a', -1, 'a'],
    ['gone', 1, 'a'],
  ])('the cursor from %j by %d lands on %j', (cursor, dir, want) => {
    expect(stepCursor(['a', 'b', 'c'], cursor, dir)).toBe(want);
  });

  it('keeps the collapsed groups in local storage and falls back to the default on bad data', () => {
    localStorage.removeItem(COLLAPSED_KEY);
    expect(loadCollapsed()).toEqual({ done: true, trash: true });
    saveCollapsed({ open: true, done: false });
    expect(JSON.parse(localStorage.getItem(COLLAPSED_KEY)!)).toEqual({ open: true, done: false });
    expect(loadCollapsed()).toEqual({ open: true, done: false });
    for (const bad of ['{', '[]', 'null', '7']) {
      localStorage.setItem(COLLAPSED_KEY, bad);
      expect(loadCollapsed()).toEqual(DEFAULT_COLLAPSED);
    }
    localStorage.removeItem(COLLAPSED_KEY);
  });
});

describe('useTodoPicks', () => {
  async function picks() {
    await loadStore();
    return (await import('./useTodoPicks')).useTodoPicks;
  }

  it('click, Shift+click, Ctrl+click: b, then b..d, then without c', async () => {
    const P = await picks();
    const order = ['a', 'b', 'c', 'd'];
    P.selectOne({ kind: 'todo', id: 'b' });
    expect(P.get()).toEqual({ picked: ['b'], cursor: 'b', anchor: 'b', sel: { kind: 'todo', id: 'b' } });
    P.rangeTo(order, 'd');
    expect(P.get()).toMatchObject({ picked: ['b', 'c', 'd'], cursor: 'd', anchor: 'b', sel: null });
    P.toggle('c');
    expect(P.get()).toMatchObject({ picked: ['b', 'd'], cursor: 'c', anchor: 'c', sel: null });
    P.toggle('b');
    expect(P.get().sel).toEqual({ kind: 'todo', id: 'd' });
  });

  it('a range with neither anchor nor cursor starts at the row itself; with a cursor only, at the cursor', async () => {
    const P = await picks();
    P.rangeTo(['a', 'b', 'c'], 'b');
    expect(P.get()).toMatchObject({ picked: ['b'], anchor: 'b' });
    P.clear();
    P.moveCursor('a', 'ctrl');
    P.rangeTo(['a', 'b', 'c'], 'c');
    expect(P.get()).toMatchObject({ picked: ['a', 'b', 'c'], anchor: 'a', cursor: 'c' });
  });

  it('selecting an event or nothing empties the picks; cursor moves plain or alone', async () => {
    const P = await picks();
    P.selectOne({ kind: 'todo', id: 'a' });
    P.selectOne({ kind: 'event', id: 'e1', day: '2026-06-10' });
    expect(P.get()).toEqual({ picked: [], cursor: null, anchor: null, sel: { kind: 'event', id: 'e1', day: '2026-06-10' } });
    P.toggle('a');
    P.toggle('b');
    P.moveCursor('c', 'ctrl');
    expect(P.get()).toMatchObject({ picked: ['a', 'b'], cursor: 'c', anchor: 'b' });
    P.moveCursor('d', 'plain');
    expect(P.get()).toEqual({ picked: [], cursor: 'd', anchor: 'd', sel: null });
  });

  it('drop unpicks and reselects a lone remaining pick; dropping nothing picked changes nothing', async () => {
    const P = await picks();
    P.toggle('a');
    P.toggle('b');
    P.drop(['b']);
    expect(P.get()).toMatchObject({ picked: ['a'], sel: { kind: 'todo', id: 'a' } });
    const before = P.get();
    P.drop(['zzz']);
    expect(P.get()).toBe(before);
  });
});

describe('bulk actions on the picks', () => {
  const todo = (id: string, extra: object = {}) => ({ id, title: '标题' + id, priority: 'mid', done: false, activity: [], ...extra });

  async function kit(todos: object[], trash: object[] = []) {
    const k: Kit = await loadStore({ events: [], todos, trash });
    const P = (await import('./useTodoPicks')).useTodoPicks;
    const B = await import('./bulkPicks');
    const chat = await import('../../assistant/chat/uiBatch');
    return { k, P, B, chat };
  }

  it('completes the open picks, reports one receipt with a per-item undo, and clears the selection', async () => {
    const { k, P, B, chat } = await kit([todo('a'), todo('b', { done: true }), todo('c')]);
    const batches: [string, unknown[]][] = [];
    chat.connectUiBatch((text, displays) => batches.push([text, displays]));
    P.toggle('a');
    P.toggle('b');
    P.toggle('c');
    P.toggle('ghost');
    expect(B.bulkCompletePicks()).toBe(2);
    const s = k.S.useSchedule.get();
    expect(s.todos.filter((t) => t.done).map((t) => t.id).sort()).toEqual(['a', 'b', 'c']);
    expect(s.todos.find((t) => t.id === 'a')!.doneAt).toBe(new Date(T0).toISOString());
    expect(batches).toEqual([
      [
        '2 条标成完成了。',
        [
          { kind: 'todo', action: 'complete', title: '标题a', undo: { kind: 'todo', id: 'a', op: 'patch', patch: { done: false } } },
          { kind: 'todo', action: 'complete', title: '标题c', undo: { kind: 'todo', id: 'c', op: 'patch', patch: { done: false } } },
        ],
      ],
    ]);
    expect(shownToasts(k)).toEqual([]);
    expect(P.get().picked).toEqual([]);
  });

  it('deletes the live picks silently into the trash with a restore undo per item', async () => {
    const { k, P, B, chat } = await kit([todo('a'), todo('b')], [{ ...todo('t'), deletedAt: at('2026-06-01T10:00:00') }]);
    const batches: [string, unknown[]][] = [];
    chat.connectUiBatch((text, displays) => batches.push([text, displays]));
    P.toggle('a');
    P.toggle('t');
    expect(B.bulkDeletePicks()).toBe(1);
    expect(k.S.useSchedule.get().trash.map((t) => t.id)).toEqual(['a', 't']);
    expect(batches).toEqual([
      ['删了 1 条 —— 都在垃圾箱里,要彻底删就去那儿清空。', [{ kind: 'todo', action: 'delete', title: '标题a', undo: { kind: 'todo', id: 'a', op: 'restore' } }]],
    ]);
    expect(shownToasts(k)).toEqual([]);
  });

  it('without a chat store the receipt becomes a toast whose undo reverses the whole batch', async () => {
    const { k, P, B } = await kit([todo('a'), todo('b'), todo('c')]);
    P.toggle('a');
    P.toggle('b');
    expect(B.bulkDeletePicks()).toBe(2);
    const shown = shownToasts(k);
    expect(shown.map((t) => t.text)).toEqual(['删了 2 条 —— 都在垃圾箱里,要彻底删就去那儿清空。']);
    await shown[0].actions[0].onAction();
    await settle();
    expect(k.S.useSchedule.get().todos.map((t) => t.id)).toEqual(['a', 'b', 'c']);
    expect(k.S.useSchedule.get().trash).toEqual([]);
  });

  it('picks that no longer exist do nothing and report 0, keeping the selection', async () => {
    const { k, P, B } = await kit([todo('a', { done: true })]);
    P.toggle('gone');
    P.toggle('a');
    expect(B.bulkCompletePicks()).toBe(0);
    P.toggle('a');
    expect(B.bulkDeletePicks()).toBe(0);
    expect(get(P).picked).toEqual(['gone']);
    expect(shownToasts(k)).toEqual([]);
    await settle();
    expect(k.repo.sets).toEqual([]);
  });
});

describe('untimed strip', () => {
  const todo = (id: string, extra: object = {}) => ({ id, title: id, priority: 'mid' as const, done: false, activity: [], ...extra });
  const now = dayjs(T0);
  const todos = [
    todo('late2d', { dueAt: at('2026-06-08T09:00:00') }),
    todo('lateDay', { dueAt: at('2026-06-09T00:00:00'), allDay: true }),
    todo('lateToday', { dueAt: at('2026-06-10T08:00:00') }),
    todo('doneLate', { dueAt: at('2026-06-08T09:00:00'), done: true }),
    todo('dayOnly', { dueAt: at('2026-06-10T00:00:00'), allDay: true }),
    todo('tomorrowDay', { dueAt: at('2026-06-11T00:00:00'), allDay: true }),
  ];
  const events = [
    { id: 'holiday', title: '端午', startAt: at('2026-06-10T00:00:00'), allDay: true, remindBeforeMin: 0, repeat: 'none' as const, activity: [] },
    { id: 'meeting', title: '周会', startAt: at('2026-06-10T14:00:00'), remindBeforeMin: 15, repeat: 'none' as const, activity: [] },
  ];

  it('today: overdue from before today first, then the untimed to-dos, then the all-day events', async () => {
    const { untimedEntries } = await import('./untimed');
    expect(untimedEntries(openTodoIndex(todos), events, dayjs('2026-06-10'), now).map((e) => [e.id, e.type, e.hours])).toEqual([
      ['late2d', 'overdue', 49],
      ['lateDay', 'overdue', 34],
      ['dayOnly', 'untimed', undefined],
      ['holiday', 'allday', undefined],
    ]);
    // Another day shows no overdue chips.
    expect(untimedEntries(openTodoIndex(todos), events, dayjs('2026-06-11'), now).map((e) => e.id)).toEqual(['tomorrowDay']);
    // Back on today with the same events and other to-dos; then with a new list of events (as a change of one makes).
    const fewer = todos.filter((t) => t.id !== 'dayOnly');
    expect(untimedEntries(openTodoIndex(fewer), events, dayjs('2026-06-10'), now).map((e) => e.id)).toEqual(['late2d', 'lateDay', 'holiday']);
    const renamed = events.map((e) => (e.id === 'holiday' ? { ...e, title: '调休' } : e));
    expect(untimedEntries(openTodoIndex(fewer), renamed, dayjs('2026-06-10'), now).filter((e) => e.type === 'allday').map((e) => e.title)).toEqual(['调休']);
  });

  it('a today with thousands overdue draws only what one line can hold and counts all the rest in "+N"', async () => {
    const overdue = Array.from({ length: 2_000 }, (_, i) => todo(`late${i}`, { dueAt: at('2026-06-01T09:00:00') }));
    await loadStore({ events: [], todos: overdue });
    const tl = await import('@testing-library/svelte');
    const { default: UntimedStrip } = await import('./UntimedStrip.svelte');
    const { FIRST_DRAWN } = await import('./untimed');
    tl.render(UntimedStrip, { props: { day: '2026-06-10', onOpen: () => {} } });
    const drawn = document.querySelectorAll('[data-untimed]');
    expect(drawn.length).toBe(FIRST_DRAWN);
    const shown = [...drawn].filter((c) => !(c as HTMLElement).hidden && (c as HTMLElement).style.display !== 'none').length;
    expect(document.querySelector('[data-testid="untimed-more"]')!.textContent).toBe(`+${2_000 - shown}`);
    tl.cleanup();
  });

  it.each<[number, number, number]>([
    [0, 2_000, 48],
    [0, 3, 3],
    [460, 2_000, 11],
    [3_800, 2_000, 84],
    [3_800, 20, 20],
  ])('a %d px strip with %d chips draws %d', async (width, total, want) => {
    const { drawnCount } = await import('./untimed');
    expect(drawnCount(width, total)).toBe(want);
  });

  describe('a chip dropped on the timeline', () => {
    // A daily all-day series from 1 April, and a one-off holiday; the strip shows 3 May.
    const series = { id: 'run', title: '晨跑', startAt: at('2026-04-01T00:00:00'), allDay: true, remindBeforeMin: 0, repeat: 'daily' as const, activity: [] };
    const columnAt = (day: string, from: number, hourH: number) => {
      const col = document.createElement('div');
      for (const [k, v] of Object.entries({ 'data-drop-day': day, 'data-drop-from': String(from), 'data-drop-hourh': String(hourH) })) col.setAttribute(k, v);
      col.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
      document.body.appendChild(col);
      return col;
    };
    /** Drags the chip with the pointer and lets go `y` pixels down a timeline column from 08:00 at 40 px an hour. */
    async function dropChip(id: string, y: number) {
      const tl = await import('@testing-library/svelte');
      const { default: UntimedStrip } = await import('./UntimedStrip.svelte');
      tl.render(UntimedStrip, { props: { day: '2026-05-03', onOpen: () => {} } });
      const col = columnAt('2026-05-03', 8, 40);
      document.elementsFromPoint = () => [col];
      const chip = document.querySelector(`[data-untimed="${id}"]`)!;
      const pointer = (type: string, clientY: number, buttons: number) =>
        chip.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, buttons, clientX: 10, clientY }));
      pointer('pointerdown', 0, 1);
      pointer('pointermove', y, 1);
      pointer('pointerup', y, 0);
      tl.cleanup();
      col.remove();
    }

    it('of a series moves that day only: the series keeps every other day, with one toast and one undo', async () => {
      const k = await loadStore({ events: [series], todos: [] });
      const { occurrencesOn } = await import('../schedule');
      await dropChip('run', 80);
      const [kept, copy] = k.S.useSchedule.get().events;
      expect(kept).toMatchObject({ id: 'run', startAt: at('2026-04-01T00:00:00'), allDay: true, repeat: 'daily', skippedOn: ['2026-05-03'] });
      expect(occurrencesOn([kept], '2026-04-15')).toHaveLength(1);
      expect(copy).toMatchObject({ title: '晨跑', repeat: 'none', allDay: false, startAt: at('2026-05-03T10:00:00'), endAt: at('2026-05-03T11:00:00') });
      expect(shownToasts(k).map((t) => t.text)).toEqual(['「晨跑」定在 5月3日 10:00']);
      await pressUndo(k);
      expect(k.S.useSchedule.get().events).toMatchObject([{ id: 'run', skippedOn: [] }]);
      expect(k.undo.latestUndoable(0)).toBeFalsy();
    });

    it('of a one-off gives it the time; an untimed to-do gets the time too', async () => {
      const k = await loadStore({
        events: [{ ...series, id: 'day', title: '体检', startAt: at('2026-05-03T00:00:00'), repeat: 'none' }],
        todos: [todo('call', { dueAt: at('2026-05-03T00:00:00'), allDay: true })],
      });
      await dropChip('day', 40);
      await dropChip('call', 120);
      expect(k.S.useSchedule.get().events).toMatchObject([{ id: 'day', allDay: false, startAt: at('2026-05-03T09:00:00'), endAt: at('2026-05-03T10:00:00') }]);
      expect(k.S.useSchedule.get().todos).toMatchObject([{ id: 'call', dueAt: at('2026-05-03T11:00:00') }]);
    });
  });

  it.each<[number, number[], number | null]>([
    [300, [100, 100], 2],
    [211, [100, 100], 1],
    [212, [100, 100], 2],
    [50, [100, 100], 1],
    [0, [100], null],
    [300, [100, 0], null],
  ])('a %d px strip with chips %j shows %j', async (width, chips, want) => {
    const { fitCount } = await import('./untimed');
    expect(fitCount(width, chips)).toBe(want);
  });
});

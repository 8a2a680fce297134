import { describe, expect, it, vi } from 'vitest';
import { at, lastToast, loadStore, pressUndo, settle, shownToasts, type Kit } from './testKit';
import { fixedClockQuietConsole } from '../../testClock';

const T0 = new Date('2026-03-10T09:00:00+08:00').getTime(); // a Tuesday
let warn: ReturnType<typeof vi.spyOn>;

fixedClockQuietConsole(T0, (spy) => (warn = spy));

const event = (id: string, extra: object = {}) => ({
  id,
  title: '周会',
  startAt: at('2026-03-10T10:00:00'),
  endAt: at('2026-03-10T11:30:00'),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});

async function withEvents(...events: object[]): Promise<Kit> {
  return loadStore({ events, todos: [] });
}
const ev = (k: Kit, id = 'e1') => k.S.useSchedule.get().events.find((e) => e.id === id);
const storedEvents = (k: Kit) => k.repo.data.get('events') as { id: string }[];

describe('moving and timing', () => {
  it('moveEvent keeps the duration, says where to, and undoes to the old times', async () => {
    const k = await withEvents(event('e1'));
    k.S.useSchedule.moveEvent('e1', at('2026-03-12T14:00:00'));
    expect(ev(k)).toMatchObject({ startAt: at('2026-03-12T14:00:00'), endAt: at('2026-03-12T15:30:00') });
    expect(lastToast(k)).toMatchObject({ text: '「周会」已移到 3月12日(周四)14:00', icon: 'check', actions: [{ label: '撤销' }] });
    expect(k.undo.latestUndoable(0)?.label).toBe('「周会」已移到 3月12日(周四)14:00');
    await pressUndo(k);
    expect(ev(k)).toMatchObject({ startAt: at('2026-03-10T10:00:00'), endAt: at('2026-03-10T11:30:00') });
    expect(storedEvents(k)).toMatchObject([{ startAt: at('2026-03-10T10:00:00') }]);
  });

  it('moveEvent of an event without an end gives it none; a missing event or the same start does nothing', async () => {
    const k = await withEvents(event('e1', { endAt: undefined }));
    k.S.useSchedule.moveEvent('e1', at('2026-03-10T10:00:00'));
    k.S.useSchedule.moveEvent('nope', at('2026-03-12T10:00:00'));
    expect(shownToasts(k)).toEqual([]);
    await settle();
    expect(k.repo.sets).toEqual([]);
    k.S.useSchedule.moveEvent('e1', at('2026-03-11T08:00:00'));
    expect(ev(k)).not.toHaveProperty('endAt');
  });

  it.each([
    ['a timed event keeps its length', {}, at('2026-03-12T15:30:00')],
    ['an event without an end gets an hour', { endAt: undefined }, at('2026-03-12T15:00:00')],
    ['an all-day event gets an hour', { allDay: true, startAt: at('2026-03-10T00:00:00'), endAt: at('2026-03-11T00:00:00') }, at('2026-03-12T15:00:00')],
  ])('setItemTime: %s', async (_, extra, endAt) => {
    const k = await withEvents(event('e1', extra));
    const before = ev(k)!;
    k.S.useSchedule.setItemTime('event', 'e1', at('2026-03-12T14:00:00'));
    expect(ev(k)).toMatchObject({ startAt: at('2026-03-12T14:00:00'), endAt, allDay: false });
    expect(lastToast(k)).toMatchObject({ text: '「周会」定在 3月12日 14:00', icon: 'check' });
    await pressUndo(k);
    expect(ev(k)).toEqual(before);
  });

  it('updateEvent puts an all-day event at the start of its day; a missing id changes nothing', async () => {
    const k = await withEvents(event('e1'));
    k.S.useSchedule.updateEvent('e1', { allDay: true, location: '三楼' });
    expect(ev(k)).toMatchObject({ allDay: true, startAt: at('2026-03-10T00:00:00'), location: '三楼' });
    k.S.useSchedule.updateEvent('nope', { title: 'x' });
    expect(k.S.useSchedule.get().events).toHaveLength(1);
    expect(shownToasts(k)).toEqual([]);
  });
});

describe('occurrences', () => {
  it('toggleEventDone confirms completing with an undo that reopens it; reopening says nothing', async () => {
    const k = await withEvents(event('e1', { repeat: 'daily' }));
    k.S.useSchedule.toggleEventDone('e1', at('2026-03-11T10:00:00'));
    expect(ev(k)?.doneOn).toEqual(['2026-03-11']);
    expect(lastToast(k)).toMatchObject({ text: '已完成「周会」', icon: 'check' });
    await pressUndo(k);
    expect(ev(k)?.doneOn).toEqual([]);
    expect(shownToasts(k)).toEqual([]);
    k.S.useSchedule.toggleEventDone('e1', at('2026-03-11T10:00:00'));
    k.toasts.dismiss(lastToast(k).id);
    k.S.useSchedule.toggleEventDone('e1', at('2026-03-11T10:00:00'));
    expect(shownToasts(k)).toEqual([]);
  });

  it('the done toast\'s undo after the day was un-ticked by hand leaves it open', async () => {
    const k = await withEvents(event('e1', { repeat: 'daily' }));
    k.S.useSchedule.toggleEventDone('e1', at('2026-03-11T10:00:00'));
    const undo = lastToast(k).actions.find((a) => a.label === '撤销')!;
    k.S.useSchedule.toggleEventDone('e1', at('2026-03-11T10:00:00'));
    await undo.onAction();
    expect(ev(k)?.doneOn).toEqual([]);
  });

  it('toggleEventDone names an untitled event "这条日程" and leaves a missing one alone', async () => {
    const k = await withEvents(event('e1', { title: '' }));
    k.S.useSchedule.toggleEventDone('nope', at('2026-03-10T10:00:00'));
    expect(shownToasts(k)).toEqual([]);
    k.S.useSchedule.toggleEventDone('e1', at('2026-03-10T10:00:00'));
    expect(lastToast(k).text).toBe('已完成「这条日程」');
  });

  it('skipOccurrence skips a day once, with an undo that takes that day back and saves', async () => {
    const k = await withEvents(event('e1', { repeat: 'daily', skippedOn: ['2026-03-11'] }));
    k.S.useSchedule.skipOccurrence('e1', at('2026-03-11T08:00:00'));
    expect(shownToasts(k)).toEqual([]);
    k.S.useSchedule.skipOccurrence('e1', at('2026-03-12T08:00:00'));
    expect(ev(k)?.skippedOn).toEqual(['2026-03-11', '2026-03-12']);
    expect(lastToast(k)).toMatchObject({ text: '已跳过 3月12日 的「周会」', icon: 'undo' });
    await pressUndo(k);
    expect(ev(k)?.skippedOn).toEqual(['2026-03-11']);
    expect(k.repo.data.get('events')).toMatchObject([{ skippedOn: ['2026-03-11'] }]);
  });
});

describe('removing', () => {
  it('deleteEvent removes it with an undo that appends it at the end', async () => {
    const k = await withEvents(event('e1'), event('e2', { title: '午饭' }));
    k.S.useSchedule.deleteEvent('e1');
    expect(lastToast(k)).toMatchObject({ text: '已删除「周会」', icon: 'undo' });
    await pressUndo(k);
    expect(k.S.useSchedule.get().events.map((e) => e.id)).toEqual(['e2', 'e1']);
    expect(storedEvents(k).map((e) => e.id)).toEqual(['e2', 'e1']);
    k.S.useSchedule.deleteEvent('nope');
    expect(k.S.useSchedule.get().events).toHaveLength(2);
  });

  it('undoing a deletion of an event that has come back meanwhile does not double it', async () => {
    const k = await withEvents(event('e1'));
    k.S.useSchedule.deleteEvent('e1');
    await k.S.useSchedule.applySync({ events: [event('e1', { title: '周会(同步回来的)' }) as never] });
    await pressUndo(k);
    expect(k.S.useSchedule.get().events).toMatchObject([{ id: 'e1', title: '周会(同步回来的)' }]);
  });

  it('undoCreateEvent hands back the removed record, or warns and answers null', async () => {
    const k = await withEvents(event('e1'));
    expect(k.S.useSchedule.undoCreateEvent('e1')).toMatchObject({ id: 'e1' });
    expect(k.S.useSchedule.get().events).toEqual([]);
    expect(k.S.useSchedule.undoCreateEvent('e1')).toBeNull();
    expect(warn).toHaveBeenCalledWith('[schedule] undoCreateEvent: 找不到日程 e1 —— 这一次什么都没做');
    expect(shownToasts(k)).toEqual([]);
  });
});

describe('moving one occurrence of a series', () => {
  it('skips that day in the series and adds a one-off copy at the new time; undo brings the day back', async () => {
    const k = await withEvents(event('e1', { repeat: 'daily', subtasks: [{ id: 's1', title: '带电脑', done: false }] }));
    k.S.useSchedule.moveOccurrence('e1', at('2026-03-12T00:00:00'), at('2026-03-12T10:10:00'));
    const series = ev(k, 'e1')!;
    expect(series.startAt).toBe(at('2026-03-10T10:00:00'));
    expect(series.skippedOn).toEqual(['2026-03-12']);
    const copy = k.S.useSchedule.get().events[1];
    expect(copy).toMatchObject({
      title: '周会',
      repeat: 'none',
      startAt: at('2026-03-12T10:10:00'),
      endAt: at('2026-03-12T11:40:00'),
      subtasks: [{ id: 's1', title: '带电脑', done: false }],
    });
    expect(copy.id).not.toBe('e1');
    expect(lastToast(k).text).toBe('「周会」已移到 3月12日(周四)10:10');
    await settle();
    expect(storedEvents(k).map((e) => e.id)).toEqual(['e1', copy.id]);

    await pressUndo(k);
    expect(k.S.useSchedule.get().events.map((e) => e.id)).toEqual(['e1']);
    expect(ev(k, 'e1')!.skippedOn).toEqual([]);
  });

  it.each([
    ['a new end', { endAt: at('2026-03-13T09:45:00'), allDay: false }, { startAt: at('2026-03-13T09:00:00'), endAt: at('2026-03-13T09:45:00') }, '「周会」3月12日那次改到 3月13日(周五)09:00,其余照旧'],
    ['all day', { endAt: null, allDay: true }, { startAt: at('2026-03-13T00:00:00'), allDay: true }, '「周会」3月12日那次改到 3月13日 全天,其余照旧'],
  ])('an occurrence given its own shape (%s) keeps the series and its done marks', async (_, shape, want, text) => {
    const k = await withEvents(event('e1', { repeat: 'weekly', doneOn: ['2026-03-10'] }));
    const start = shape.allDay ? at('2026-03-13T00:00:00') : at('2026-03-13T09:00:00');
    k.S.useSchedule.moveOccurrence('e1', at('2026-03-12T00:00:00'), start, shape);
    expect(ev(k, 'e1')).toMatchObject({ startAt: at('2026-03-10T10:00:00'), doneOn: ['2026-03-10'], skippedOn: ['2026-03-12'] });
    const copy = k.S.useSchedule.get().events[1];
    expect(copy).toMatchObject({ repeat: 'none', ...want });
    if (!shape.allDay) expect(copy.allDay).toBeFalsy();
    else expect(copy.endAt).toBeUndefined();
    expect(lastToast(k).text).toBe(text);
  });

  it('a one-off event just moves; a skipped day or a missing event changes nothing', async () => {
    const k = await withEvents(event('e1'), event('e2', { repeat: 'weekly', skippedOn: ['2026-03-17'] }));
    k.S.useSchedule.moveOccurrence('e1', at('2026-03-10T00:00:00'), at('2026-03-10T10:10:00'));
    expect(ev(k, 'e1')!.startAt).toBe(at('2026-03-10T10:10:00'));
    const before = k.S.useSchedule.get().events;
    k.S.useSchedule.moveOccurrence('e2', at('2026-03-17T00:00:00'), at('2026-03-17T10:10:00'));
    k.S.useSchedule.moveOccurrence('nope', at('2026-03-17T00:00:00'), at('2026-03-17T10:10:00'));
    expect(k.S.useSchedule.get().events).toBe(before);
  });
});

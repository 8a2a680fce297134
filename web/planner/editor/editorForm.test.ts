import { describe, expect, it } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import type { EventRecord, TodoRecord } from '../schedule';
import { at, lastToast, loadStore, pressUndo, shownToasts, type Kit } from '../store/testKit';
import type { EditorForm } from './editorForm';

fixedClockQuietConsole(Date.parse('2026-05-06T08:00:00+08:00'));

const EVENT: EventRecord = {
  id: 'e1',
  title: '评审',
  startAt: at('2026-05-08T14:00:00'),
  endAt: at('2026-05-08T15:00:00'),
  remindBeforeMin: 10,
  repeat: 'none',
  url: 'https://meet.example.com/x',
  activity: [],
};
const ALLDAY: EventRecord = { ...EVENT, id: 'e2', title: '团建', startAt: at('2026-05-09T00:00:00'), endAt: undefined, allDay: true, url: undefined };
const TODO: TodoRecord = { id: 't1', title: '交报告', dueAt: at('2026-05-07T09:00:00'), endAt: at('2026-05-07T10:30:00'), priority: 'high', done: false, activity: [] };

async function kit(): Promise<Kit & { F: typeof import('./editorForm') }> {
  const k = await loadStore({ events: [EVENT, ALLDAY], todos: [TODO] });
  return { ...k, F: await import('./editorForm') };
}

const blank = (F: typeof import('./editorForm'), type: 'event' | 'todo'): EditorForm =>
  F.formOf(type === 'event' ? { type, item: { id: '', title: '', startAt: '', remindBeforeMin: 15, repeat: 'none', activity: [] } } : { type, item: { id: '', title: '', priority: 'mid', done: false, activity: [] } });

describe('new items', () => {
  it('a new event without date and time starts today at 09:00, toasts with the range and undoes by deleting', async () => {
    const k = await kit();
    const id = k.F.saveNewEvent({ ...blank(k.F, 'event'), title: '  ' });
    const ev = k.S.useSchedule.get().events.find((e) => e.id === id)!;
    expect(ev).toMatchObject({ title: '新日程', startAt: at('2026-05-06T09:00:00'), source: { kind: 'manual' } });
    expect(ev.endAt).toBeUndefined();
    const toast = lastToast(k);
    expect(toast.text).toBe('已加:新日程  5月6日 09:00');
    expect(toast.ttl).toBe(8000);
    await pressUndo(k);
    expect(k.S.useSchedule.get().events.some((e) => e.id === id)).toBe(false);
  });

  it('an overnight new event ends the next day; a link without a scheme is not saved; custom rule only for custom', async () => {
    const k = await kit();
    const custom = { unit: 'week' as const, every: 2, weekdays: [1], until: { kind: 'forever' as const } };
    const id = k.F.saveNewEvent({
      ...blank(k.F, 'event'),
      title: ' 夜班 ',
      date: '2026-05-10',
      time: '22:00',
      end: '01:00',
      endNextDay: true,
      url: 'zoom.us/j/1',
      location: ' ',
      repeat: 'weekly',
      repeatCustom: custom,
      note: ' 带工牌 ',
    });
    const ev = k.S.useSchedule.get().events.find((e) => e.id === id)!;
    expect(ev).toMatchObject({ title: '夜班', startAt: at('2026-05-10T22:00:00'), endAt: at('2026-05-11T01:00:00'), repeat: 'weekly', note: '带工牌' });
    expect(ev.url).toBeUndefined();
    expect(ev.location).toBeUndefined();
    expect(ev.repeatCustom).toBeUndefined();
    expect(lastToast(k).text).toBe('已加:夜班  5月10日 22:00 → 5月11日 01:00');
  });

  it.each([
    ['a date without time is due at 21:00', { date: '2026-05-10' }, at('2026-05-10T21:00:00')],
    ['with a time', { date: '2026-05-10', time: '07:30' }, at('2026-05-10T07:30:00')],
    ['no date, no due time', { time: '07:30' }, undefined],
  ])('new to-do: %s, no toast', async (_, fields, due) => {
    const k = await kit();
    const id = k.F.saveNewTodo({ ...blank(k.F, 'todo'), ...fields, priority: 'low' });
    const td = k.S.useSchedule.get().todos.find((t) => t.id === id)!;
    expect(td.title).toBe('新待办');
    expect(td.dueAt).toBe(due);
    expect(td.priority).toBe('low');
    expect(shownToasts(k)).toEqual([]);
  });
});

describe('edited items', () => {
  it('an event edited to 22:00–01:00 ends the next day; an invalid link removes the old one', async () => {
    const k = await kit();
    const f = { ...k.F.formOf({ type: 'event', item: EVENT }), time: '22:00', end: '01:00', endNextDay: true, url: 'meet.example.com' };
    k.F.saveEditedEvent(EVENT, f);
    const ev = k.S.useSchedule.get().events[0];
    expect(ev).toMatchObject({ startAt: at('2026-05-08T22:00:00'), endAt: at('2026-05-09T01:00:00'), remindBeforeMin: 10 });
    expect(ev.url).toBeUndefined();
    expect(lastToast(k)).toMatchObject({ text: '已改时间、链接:评审  5月8日 22:00 – 5月9日 01:00', ttl: 8000, actions: [] });
  });

  it('an all-day event shows no time, stays all-day without one and becomes timed with one', async () => {
    const k = await kit();
    const f = k.F.formOf({ type: 'event', item: ALLDAY });
    expect(f).toMatchObject({ date: '2026-05-09', time: '', end: '' });
    k.F.saveEditedEvent(ALLDAY, { ...f, date: '2026-05-12' });
    expect(k.S.useSchedule.get().events[1]).toMatchObject({ startAt: at('2026-05-12T00:00:00'), allDay: true });
    expect(lastToast(k).text).toBe('已改时间:团建  5月12日 全天');
    k.F.saveEditedEvent(k.S.useSchedule.get().events[1], { ...f, date: '2026-05-12', time: '10:00', end: '12:00' });
    expect(k.S.useSchedule.get().events[1]).toMatchObject({ startAt: at('2026-05-12T10:00:00'), endAt: at('2026-05-12T12:00:00'), allDay: false });
    expect(lastToast(k).text).toBe('已改时间:团建  5月12日 10:00–12:00');
  });

  // The toast names what the edit changed; a time only when the time changed, as one stretch.
  it.each<[string, Partial<EditorForm>, string]>([
    ['only the title', { title: '评审会' }, '已改标题:评审会'],
    ['only the end', { end: '16:00' }, '已改时间:评审  5月8日 14:00–16:00'],
    ['title and place', { title: ' 方案评审 ', location: '3 楼' }, '已改标题、地点:方案评审'],
    ['the lead and the note', { remindBeforeMin: 30, note: '带电脑' }, '已改提醒、备注:评审'],
    ['the repeat', { repeat: 'weekly' }, '已改重复:评审'],
    ['nothing', {}, '没有改动:评审'],
    ['a blank title keeps the old one: nothing', { title: '  ' }, '没有改动:评审'],
  ])('edited event, %s', async (_, fields, text) => {
    const k = await kit();
    k.F.saveEditedEvent(EVENT, { ...k.F.formOf({ type: 'event', item: EVENT }), ...fields });
    expect(lastToast(k).text).toBe(text);
  });

  it('fields the form only showed (a lead or repeat the record never had) are not changes', async () => {
    // An older stored record, from before every event carried a lead and a repeat.
    const bare = { id: 'e3', title: '散步', startAt: at('2026-05-08T18:00:00'), endAt: at('2026-05-08T19:00:00'), activity: [] } as unknown as EventRecord;
    const k = await loadStore({ events: [bare], todos: [] });
    const F = await import('./editorForm');
    F.saveEditedEvent(bare, { ...F.formOf({ type: 'event', item: bare }), title: '散步 30 分钟' });
    expect(lastToast(k).text).toBe('已改标题:散步 30 分钟');
  });

  it('a to-do whose due time moves keeps its length; no date drops both', async () => {
    const k = await kit();
    const f = k.F.formOf({ type: 'todo', item: TODO });
    expect(f).toMatchObject({ date: '2026-05-07', time: '09:00', priority: 'high' });
    k.F.saveEditedTodo(TODO, { ...f, date: '2026-05-08', time: '20:00', title: '' });
    expect(k.S.useSchedule.get().todos[0]).toMatchObject({ title: '交报告', dueAt: at('2026-05-08T20:00:00'), endAt: at('2026-05-08T21:30:00') });
    k.F.saveEditedTodo(k.S.useSchedule.get().todos[0], { ...f, date: '', time: '' });
    const td = k.S.useSchedule.get().todos[0];
    expect(td.dueAt).toBeUndefined();
    expect(td.endAt).toBeUndefined();
    expect(shownToasts(k)).toEqual([]);
  });

  it('deleting from the editor goes through the store with its undo', async () => {
    const k = await kit();
    k.F.deleteFromEditor({ type: 'todo', item: TODO });
    expect(k.S.useSchedule.get().trash.map((t) => t.id)).toEqual(['t1']);
    expect(lastToast(k).text).toBe('「交报告」已移到垃圾箱');
  });
});

describe('repeat anchor', () => {
  it('is the chosen date and time, today and 09:00 when empty', async () => {
    const k = await kit();
    expect(k.F.repeatAnchor({ date: '', time: '' })).toBe(at('2026-05-06T09:00:00'));
    expect(k.F.repeatAnchor({ date: '2026-05-13', time: '18:30' })).toBe(at('2026-05-13T18:30:00'));
  });
});

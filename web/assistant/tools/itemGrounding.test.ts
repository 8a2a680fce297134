// Everyday requests through the item tool over the real stores: a repeat, an all-day flag or a
// reminder is written when the user's words ask for it, in the words people use, and never invented.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { at, ev, loadTools, warmTools } from './testPorts';

// Saturday 2026-09-05 08:00 in Shanghai.
fixedClockQuietConsole(new Date('2026-09-05T08:00:00+08:00').getTime());
beforeAll(warmTools);

const T = (local: string) => local + '+08:00';
// The store's own lead when the tool writes none.
const DEFAULT_LEAD = 15;

type Row = [turn: string, args: Record<string, unknown>, stored: Record<string, unknown>, unasked: string[]];

describe('item create: what the words ask for is written, what they do not is left out', () => {
  it.each<Row>([
    // A repeat asked for in everyday words.
    ['每个月1号提醒我交房租', { title: '交房租', startAt: T('2026-10-01T09:00:00'), repeat: 'monthly', remindBeforeMin: 0 }, { repeat: 'monthly', remindBeforeMin: 0 }, []],
    ['每个星期一上午十点开例会', { title: '例会', startAt: T('2026-09-07T10:00:00'), repeat: 'weekly' }, { repeat: 'weekly' }, []],
    ['每个礼拜三晚上八点打羽毛球', { title: '打羽毛球', startAt: T('2026-09-09T20:00:00'), repeat: 'weekly' }, { repeat: 'weekly' }, []],
    ['别忘了每周五下午交周报', { title: '交周报', startAt: T('2026-09-11T15:00:00'), repeat: 'weekly' }, { repeat: 'weekly' }, []],
    ['不要忘记每天晚上九点吃药', { title: '吃药', startAt: T('2026-09-05T21:00:00'), repeat: 'daily' }, { repeat: 'daily' }, []],
    ['千万别忘了每个月15号还信用卡', { title: '还信用卡', startAt: T('2026-09-15T09:00:00'), repeat: 'monthly' }, { repeat: 'monthly' }, []],
    ['天天早上七点提醒我跑步', { title: '跑步', startAt: T('2026-09-06T07:00:00'), repeat: 'daily', remindBeforeMin: 0 }, { repeat: 'daily', remindBeforeMin: 0 }, []],
    ['每逢周五下午四点开周会', { title: '周会', startAt: T('2026-09-11T16:00:00'), repeat: 'weekly' }, { repeat: 'weekly' }, []],
    ['以后每天早上八点开站会', { title: '站会', startAt: T('2026-09-06T08:00:00'), repeat: 'daily' }, { repeat: 'daily' }, []],
    ['每个工作日早上九点打卡', { title: '打卡', startAt: T('2026-09-07T09:00:00'), repeat: 'weekdays' }, { repeat: 'weekdays' }, []],
    ['每晚十点关窗', { title: '关窗', startAt: T('2026-09-05T22:00:00'), repeat: 'daily' }, { repeat: 'daily' }, []],
    ['不是每周,是每两周周二下午三点复盘', { title: '复盘', startAt: T('2026-09-08T15:00:00'), repeat: 'custom', repeatEvery: 2, repeatWeekdays: [2] }, { repeat: 'custom', repeatCustom: { every: 2, weekdays: [2] } }, []],
    // A repeat nobody asked for, or one taken back.
    ['明天下午三点开会', { title: '开会', startAt: T('2026-09-06T15:00:00'), repeat: 'weekly' }, { repeat: 'none' }, ['重复']],
    ['不用每周,就这周五下午三点开一次', { title: '开会', startAt: T('2026-09-11T15:00:00'), repeat: 'weekly' }, { repeat: 'none' }, ['重复']],
    ['周五下午三点开会,不要重复', { title: '开会', startAt: T('2026-09-11T15:00:00'), repeat: 'weekly' }, { repeat: 'none' }, ['重复']],
    ['别忘了明天下午三点开会', { title: '开会', startAt: T('2026-09-06T15:00:00'), repeat: 'daily' }, { repeat: 'none' }, ['重复']],
    // A reminder asked for, or not.
    ['别忘了提醒我明天上午十点交报告', { title: '交报告', startAt: T('2026-09-06T10:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: 30 }, []],
    ['明早七点叫我起床', { title: '起床', startAt: T('2026-09-06T07:00:00'), remindBeforeMin: 0 }, { remindBeforeMin: 0 }, []],
    ['不要忘记提前一天提醒我周一交材料', { title: '交材料', startAt: T('2026-09-07T09:00:00'), remindBeforeMin: 1440 }, { remindBeforeMin: 1440 }, []],
    ['明天上午十点交报告', { title: '交报告', startAt: T('2026-09-06T10:00:00'), remindBeforeMin: 60 }, { remindBeforeMin: DEFAULT_LEAD }, ['提醒']],
    ['下周三上午十点体检,不用提醒我', { title: '体检', startAt: T('2026-09-09T10:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: DEFAULT_LEAD }, ['提醒']],
    // A day named without a time of day is a whole-day event.
    ['下周三是妈妈的生日', { title: '妈妈的生日', startAt: T('2026-09-09T00:00:00'), allDay: true }, { allDay: true, startAt: at('2026-09-09T00:00:00') }, []],
    ['9月20日是我们的结婚纪念日', { title: '结婚纪念日', startAt: T('2026-09-20T09:00:00'), allDay: true }, { allDay: true, startAt: at('2026-09-20T00:00:00') }, []],
    ['下周一出差', { title: '出差', startAt: T('2026-09-07T00:00:00'), allDay: true }, { allDay: true }, []],
    ['国庆节放假', { title: '放假', startAt: T('2026-10-01T00:00:00'), allDay: true }, { allDay: true }, []],
    ['明天出差一整天', { title: '出差', startAt: T('2026-09-06T00:00:00'), allDay: true }, { allDay: true }, []],
    ['别忘了下周三是妈妈的生日,提前一天提醒我', { title: '妈妈的生日', startAt: T('2026-09-09T00:00:00'), allDay: true, remindBeforeMin: 1440 }, { allDay: true, remindBeforeMin: 1440 }, []],
    ['每年5月3日是妈妈的生日', { title: '妈妈的生日', startAt: T('2027-05-03T00:00:00'), allDay: true, repeat: 'custom', repeatEvery: 12, repeatUnit: 'month' }, { allDay: true, repeat: 'custom', repeatCustom: { unit: 'month', every: 12 } }, []],
    // A time of day said: the event stays timed at that time.
    ['明天下午三点开会', { title: '开会', startAt: T('2026-09-06T15:00:00'), allDay: true }, { startAt: at('2026-09-06T15:00:00') }, ['全天']],
  ])('%s', async (turn, args, stored, unasked) => {
    const k = await loadTools({ turn });
    const r = await k.run('item', { action: 'create', kind: 'event', ...args });
    expect(r.details.error, k.text(r)).toBeUndefined();
    const e = k.schedule().events[0];
    expect(e).toMatchObject(stored);
    if (!('allDay' in stored)) expect(e.allDay).toBeUndefined();
    const note = (r.details.display.notes ?? []).find((n: { text: string }) => n.text.startsWith('你没说'));
    expect(note?.text).toBe(unasked.length ? `你没说${unasked.join('、')},这条先没加 —— 要的话说一句就行` : undefined);
  });

  it.each([
    ['a time of day said while the start is midnight', '明天晚上是妈妈的生日', T('2026-09-06T00:00:00')],
    ['neither a day nor a time said', '记一下妈妈的生日', T('2026-09-09T00:00:00')],
    ['no words of the turn at all', '', T('2026-09-09T00:00:00')],
  ])('a refused whole day never becomes a timed event at midnight: %s', async (_name, turn, startAt) => {
    const k = await loadTools({ turn });
    const r = await k.run('item', { action: 'create', kind: 'event', title: '妈妈的生日', startAt, allDay: true });
    expect(r.details).toMatchObject({ error: true, protocol: true, userMessage: '这条日程还差个时间 —— 哪天几点?' });
    expect(k.schedule().events).toEqual([]);
  });

  it('a to-do marked all-day is made without a time question: the store keeps no all-day on a to-do', async () => {
    const k = await loadTools({ turn: '记一下交报告' });
    const r = await k.run('item', { action: 'create', kind: 'todo', title: '交报告', allDay: true });
    expect(r.details.error, k.text(r)).toBeUndefined();
    expect(k.schedule().todos[0]).toMatchObject({ title: '交报告' });
  });
});

describe('item update: a change of repeat, whole day or reminder is written when asked for', () => {
  const stored = {
    events: [
      ev('rent', at('2026-09-10T09:00:00'), { title: '交房租' }),
      ev('yoga', at('2026-09-01T19:00:00'), { title: '瑜伽', endAt: at('2026-09-01T20:00:00'), repeat: 'weekly' }),
      ev('run', at('2026-09-06T08:00:00'), { title: '晨跑', endAt: at('2026-09-06T08:30:00') }),
    ],
  };

  it.each<Row>([
    ['交房租改成每个月都来一次', { id: 'rent', repeat: 'monthly' }, { repeat: 'monthly' }, []],
    ['交房租以后每个月1号', { id: 'rent', repeat: 'monthly' }, { repeat: 'monthly' }, []],
    ['晨跑改成天天', { id: 'run', repeat: 'daily' }, { repeat: 'daily' }, []],
    ['晨跑以后每个工作日都跑', { id: 'run', repeat: 'weekdays' }, { repeat: 'weekdays' }, []],
    ['瑜伽不要重复了', { id: 'yoga', repeat: 'none' }, { repeat: 'none' }, []],
    ['瑜伽不用每周了,改成每两周一次', { id: 'yoga', repeat: 'custom', repeatEvery: 2 }, { repeat: 'custom', repeatCustom: { every: 2 } }, []],
    ['瑜伽改到晚上八点,别忘了提醒我', { id: 'yoga', startAt: T('2026-09-01T20:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: 30, repeat: 'weekly' }, []],
    ['晨跑改成全天', { id: 'run', allDay: true }, { allDay: true }, []],
    // Not asked for.
    ['瑜伽改到晚上八点', { id: 'yoga', startAt: T('2026-09-01T20:00:00'), repeat: 'none' }, { repeat: 'weekly' }, ['重复']],
    ['交房租改到上午十点,不用每个月', { id: 'rent', startAt: T('2026-09-10T10:00:00'), repeat: 'monthly' }, { repeat: 'none', startAt: at('2026-09-10T10:00:00') }, ['重复']],
    ['晨跑改到九点,不用提醒我', { id: 'run', startAt: T('2026-09-06T09:00:00'), remindBeforeMin: 60 }, { remindBeforeMin: DEFAULT_LEAD }, ['提醒']],
  ])('%s', async (turn, args, expected, untouched) => {
    const k = await loadTools({ schedule: stored, turn });
    const r = await k.run('item', { action: 'update', kind: 'event', ...args });
    expect(r.details.error, k.text(r)).toBeUndefined();
    expect(k.schedule().events.find((e) => e.id === args.id)).toMatchObject(expected);
    const note = (r.details.display.notes ?? []).find((n: { text: string }) => n.text.startsWith('你这次没提'));
    expect(note?.text).toBe(untouched.length ? `你这次没提${untouched.join('、')},我没动 —— 要改的话说一句就行` : undefined);
  });

  it('a whole day nobody asked for is dropped alone where the start is not changed either', async () => {
    const k = await loadTools({ schedule: stored, turn: '晨跑的备注记一下:带水' });
    const r = await k.run('item', { action: 'update', kind: 'event', id: 'run', note: '带水', startAt: T('2026-09-07T00:00:00'), allDay: true });
    expect(r.details.error, k.text(r)).toBeUndefined();
    const run = k.schedule().events.find((e) => e.id === 'run')!;
    expect(run).toMatchObject({ note: '带水', startAt: at('2026-09-06T08:00:00') });
    expect(run.allDay).toBeUndefined();
  });

  it('a whole day nobody asked for never moves a timed event to midnight', async () => {
    const k = await loadTools({ schedule: stored, turn: '晨跑改到下周一' });
    const before = JSON.stringify(k.schedule().events);
    const r = await k.run('item', { action: 'update', kind: 'event', id: 'run', startAt: T('2026-09-07T00:00:00'), allDay: true });
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(JSON.stringify(k.schedule().events)).toBe(before);
  });
});

// A request asked as a question asks for the thing; a negation takes back only what it negates, from
// before it or from the end of its phrase; words that stop a series ask for no repeat.
describe('item create and update: questions, negations and a stopped series', () => {
  const stored = {
    events: [
      ev('rent', at('2026-09-10T09:00:00'), { title: '交房租' }),
      ev('yoga', at('2026-09-01T19:00:00'), { title: '瑜伽', endAt: at('2026-09-01T20:00:00'), repeat: 'weekly' }),
      ev('run', at('2026-09-06T08:00:00'), { title: '晨跑', endAt: at('2026-09-06T08:30:00') }),
    ],
  };
  type Case = [turn: string, action: 'create' | 'update', args: Record<string, unknown>, stored: Record<string, unknown>, refused: string[]];

  it.each<Case>([
    // Asked as a question: the repeat and the reminder are what is asked for.
    ['能不能每天早上七点提醒我跑步', 'create', { title: '跑步', startAt: T('2026-09-06T07:00:00'), repeat: 'daily', remindBeforeMin: 0 }, { repeat: 'daily', remindBeforeMin: 0 }, []],
    ['你能不能每天晚上九点提醒我吃药', 'create', { title: '吃药', startAt: T('2026-09-05T21:00:00'), repeat: 'daily', remindBeforeMin: 0 }, { repeat: 'daily', remindBeforeMin: 0 }, []],
    ['可不可以每周一上午十点提醒我开例会', 'create', { title: '例会', startAt: T('2026-09-07T10:00:00'), repeat: 'weekly', remindBeforeMin: 0 }, { repeat: 'weekly', remindBeforeMin: 0 }, []],
    ['要不每周五下午四点开个周会吧', 'create', { title: '周会', startAt: T('2026-09-11T16:00:00'), repeat: 'weekly' }, { repeat: 'weekly' }, []],
    ['能不能提醒我明天上午十点交报告', 'create', { title: '交报告', startAt: T('2026-09-06T10:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: 30 }, []],
    ['能否每天早上八点提醒我喝水', 'create', { title: '喝水', startAt: T('2026-09-06T08:00:00'), repeat: 'daily', remindBeforeMin: 0 }, { repeat: 'daily', remindBeforeMin: 0 }, []],
    ['是不是可以每个月1号提醒我交房租', 'create', { title: '交房租', startAt: T('2026-10-01T09:00:00'), repeat: 'monthly', remindBeforeMin: 0 }, { repeat: 'monthly', remindBeforeMin: 0 }, []],
    ['有没有办法每个工作日早上九点提醒我打卡', 'create', { title: '打卡', startAt: T('2026-09-07T09:00:00'), repeat: 'weekdays', remindBeforeMin: 0 }, { repeat: 'weekdays', remindBeforeMin: 0 }, []],
    ['每周六上午十点提醒我去游泳好不好', 'create', { title: '游泳', startAt: T('2026-09-12T10:00:00'), repeat: 'weekly', remindBeforeMin: 0 }, { repeat: 'weekly', remindBeforeMin: 0 }, []],
    // A question asks for what it names, nothing more.
    ['能不能明天下午三点开会', 'create', { title: '开会', startAt: T('2026-09-06T15:00:00'), repeat: 'weekly' }, { repeat: 'none' }, ['重复']],
    ['能不能不要每周,就周五下午三点开一次', 'create', { title: '开会', startAt: T('2026-09-11T15:00:00'), repeat: 'weekly' }, { repeat: 'none' }, ['重复']],
    // A negation before the word.
    ['不用每天,明天早上七点跑步就行', 'create', { title: '跑步', startAt: T('2026-09-06T07:00:00'), repeat: 'daily' }, { repeat: 'none' }, ['重复']],
    ['别每周提醒我,下周一上午十点开一次会', 'create', { title: '开会', startAt: T('2026-09-07T10:00:00'), repeat: 'weekly', remindBeforeMin: 0 }, { repeat: 'none', remindBeforeMin: DEFAULT_LEAD }, ['提醒', '重复']],
    // A negation after the word, closing its phrase.
    ['周五下午三点开会,提醒就不用了', 'create', { title: '开会', startAt: T('2026-09-11T15:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: DEFAULT_LEAD }, ['提醒']],
    ['明天上午十点体检,提醒我就免了', 'create', { title: '体检', startAt: T('2026-09-06T10:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: DEFAULT_LEAD }, ['提醒']],
    ['每周一上午十点交材料,提醒就算了', 'create', { title: '交材料', startAt: T('2026-09-07T10:00:00'), repeat: 'weekly', remindBeforeMin: 30 }, { repeat: 'weekly', remindBeforeMin: DEFAULT_LEAD }, ['提醒']],
    // What follows the word without taking it back.
    ['明天上午九点开会,提醒我不要迟到', 'create', { title: '开会', startAt: T('2026-09-06T09:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: 30 }, []],
    ['每天晚上九点提醒我吃药', 'create', { title: '吃药', startAt: T('2026-09-05T21:00:00'), repeat: 'daily', remindBeforeMin: 0 }, { repeat: 'daily', remindBeforeMin: 0 }, []],
    ['不管多忙,每天晚上九点提醒我吃药', 'create', { title: '吃药', startAt: T('2026-09-05T21:00:00'), repeat: 'daily', remindBeforeMin: 0 }, { repeat: 'daily', remindBeforeMin: 0 }, []],

    // Stopping a series.
    ['瑜伽别每周了', 'update', { id: 'yoga', repeat: 'none' }, { repeat: 'none' }, []],
    ['瑜伽以后不用每周上了,就下周二一次', 'update', { id: 'yoga', repeat: 'none', startAt: T('2026-09-08T19:00:00') }, { repeat: 'none', startAt: at('2026-09-08T19:00:00') }, []],
    ['瑜伽以后只这一次', 'update', { id: 'yoga', repeat: 'none' }, { repeat: 'none' }, []],
    ['瑜伽别再重复了', 'update', { id: 'yoga', repeat: 'none' }, { repeat: 'none' }, []],
    ['瑜伽不用每个星期都去了', 'update', { id: 'yoga', repeat: 'none' }, { repeat: 'none' }, []],
    // Asked as a question on an update.
    ['能不能把晨跑改成每天', 'update', { id: 'run', repeat: 'daily' }, { repeat: 'daily' }, []],
    ['可不可以把交房租改成每个月一次', 'update', { id: 'rent', repeat: 'monthly' }, { repeat: 'monthly' }, []],
    ['晨跑能不能提醒我一下', 'update', { id: 'run', remindBeforeMin: 10 }, { remindBeforeMin: 10 }, []],
    ['要不晨跑改成每个工作日吧', 'update', { id: 'run', repeat: 'weekdays' }, { repeat: 'weekdays' }, []],
    ['交房租能否每个月都来一次', 'update', { id: 'rent', repeat: 'monthly' }, { repeat: 'monthly' }, []],
    ['瑜伽是不是可以改成每两周一次', 'update', { id: 'yoga', repeat: 'custom', repeatEvery: 2 }, { repeat: 'custom', repeatCustom: { every: 2 } }, []],
    // Negations on an update.
    ['瑜伽改到晚上八点,提醒就不用了', 'update', { id: 'yoga', startAt: T('2026-09-01T20:00:00'), remindBeforeMin: 30 }, { remindBeforeMin: DEFAULT_LEAD, startAt: at('2026-09-01T20:00:00') }, ['提醒']],
    ['晨跑别每天提醒我', 'update', { id: 'run', repeat: 'daily' }, { repeat: 'none' }, ['重复']],
    // Controls: a stop nobody said, a series still asked for.
    ['瑜伽改到晚上八点', 'update', { id: 'yoga', startAt: T('2026-09-01T20:00:00'), repeat: 'none' }, { repeat: 'weekly' }, ['重复']],
    ['瑜伽能不能改到周三', 'update', { id: 'yoga', startAt: T('2026-09-02T19:00:00'), repeat: 'none' }, { repeat: 'weekly', startAt: at('2026-09-02T19:00:00') }, ['重复']],
  ])('%s (%s)', async (turn, action, args, expected, refused) => {
    const k = await loadTools({ schedule: action === 'update' ? stored : undefined, turn });
    const r = await k.run('item', { action, kind: 'event', ...args });
    expect(r.details.error, k.text(r)).toBeUndefined();
    const e = action === 'update' ? k.schedule().events.find((x) => x.id === args.id) : k.schedule().events[0];
    expect(e).toMatchObject(expected);
    const lead = action === 'create' ? '你没说' : '你这次没提';
    const note = (r.details.display.notes ?? []).find((n: { text: string }) => n.text.startsWith(lead));
    const tail = action === 'create' ? ',这条先没加 —— 要的话说一句就行' : ',我没动 —— 要改的话说一句就行';
    expect(note?.text).toBe(refused.length ? lead + refused.join('、') + tail : undefined);
  });
});

import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { at, ev, loadTools, td, warmTools } from './testPorts';

// Saturday 2026-09-05 08:00 in Shanghai.
const T0 = new Date('2026-09-05T08:00:00+08:00').getTime();
fixedClockQuietConsole(T0);

beforeAll(warmTools);

const T = (local: string) => local + '+08:00';

describe('item: refusals before any data is touched', () => {
  it.each([
    [{ action: 'update', kind: 'todo' }, '缺少 id,无法定位要修改的条目'],
    [{ action: 'complete', kind: 'todo' }, '缺少 id,无法定位要完成的待办'],
    [{ action: 'delete', kind: 'todo' }, '缺少 id,无法定位要删除的待办'],
    [{ action: 'delete', kind: 'event' }, '缺少 id,无法定位要删除的日程'],
    [{ action: 'create', kind: 'todo', title: '' }, '缺少标题,无法创建'],
    [{ action: 'complete', kind: 'event', id: 'e1' }, '只有待办可以标记完成;日程请用 delete 或 update'],
    [{ action: 'delete', kind: 'both', id: 't1' }, 'kind=both 只能用于 action=query'],
    [{ action: 'query', kind: 'todo', range: 'day', asked: true }, 'range=day 必须带 day(YYYY-MM-DD,如 2026-09-15)'],
    [{ action: 'create', kind: 'event', title: '周会', startAt: T('2026-09-07T10:00:00'), repeat: 'custom' }, 'repeat=custom 必须配 repeatEvery'],
    [{ action: 'query', kind: 'todo' }, 'query/search 必须带 asked'],
    [{ action: 'create', kind: 'event', title: '看牙', location: '口腔医院', remindBeforeMin: 30 }, '缺少 startAt:日程得有个开始时间'],
    [{ action: 'create', kind: 'event', title: '体检', allDay: true }, '缺少 startAt:日程得有个开始时间'],
  ])('%j', async (args, text) => {
    const k = await loadTools({ schedule: { events: [ev('e1', at('2026-09-05T10:00:00'))], todos: [td('t1')] }, turn: '随便' });
    const before = JSON.stringify([k.schedule().events, k.schedule().todos, k.schedule().trash]);
    const r = await k.run('item', args);
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(k.text(r).startsWith(text)).toBe(true);
    expect(JSON.stringify([k.schedule().events, k.schedule().todos, k.schedule().trash])).toBe(before);
  });

  it('an unknown goal and a link of another scheme are refused', async () => {
    const k = await loadTools({ turn: '记一下交报告,挂到目标' });
    const goal = await k.run('item', { action: 'create', kind: 'todo', title: '交报告', goalId: 'g404' });
    expect(goal.details).toEqual({ error: true, protocol: true, userMessage: '要挂的那个目标不存在,挂不上了。可以先建一个目标,或告诉我目标的名字,我再挂。' });
    const link = await k.tool('item').execute('c', { action: 'create', kind: 'event', title: '会', startAt: T('2026-09-06T10:00:00'), url: 'javascript:alert(1)' });
    expect(link.details.protocol).toBe(true);
    expect(k.text(link)).toContain('http');
    expect(k.schedule().events).toEqual([]);
    expect(k.schedule().todos).toEqual([]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['title', { action: 'create', kind: 'todo', title: '写'.repeat(201) }, '标题超出限制(最多 200 个字),这条没记上'],
    ['note', { action: 'create', kind: 'todo', title: '交报告', note: '长'.repeat(50_000) }, '备注超出限制(最多 2000 个字),这条没记上'],
    ['location', { action: 'create', kind: 'event', title: '会', startAt: T('2026-09-06T10:00:00'), location: '楼'.repeat(201) }, '地点超出限制(最多 200 个字),这条没记上'],
    ['repeatWeekdays', { action: 'create', kind: 'event', title: '会', startAt: T('2026-09-07T10:00:00'), repeat: 'custom', repeatEvery: 2, repeatWeekdays: Array(5000).fill(1) }, '重复的星期超出限制(最多 7 项),这条没记上'],
    ['note', { action: 'update', kind: 'event', id: 'e1', note: '长'.repeat(2001) }, '备注超出限制(最多 2000 个字),这条没改上'],
  ])('a draft whose %s is out of bounds is refused naming it, nothing written', async (field, args, user) => {
    const k = await loadTools({ schedule: { events: [ev('e1', at('2026-09-05T10:00:00'))] }, turn: '每两周开会,备注记一下' });
    const before = JSON.stringify([k.schedule().events, k.schedule().todos]);
    const r = await k.run('item', args);
    expect(r.details).toEqual({ error: true, protocol: true, userMessage: user });
    expect(k.text(r)).toContain(`${field} 超出限制`);
    expect(JSON.stringify([k.schedule().events, k.schedule().todos])).toBe(before);
  });

  it.each([
    [{ startAt: '2026-09-06T10:00:00' }, '时间没写清楚,这条没记上'],
    [{ startAt: T('2026-09-06T10:00:00'), endAt: '2026-09-06T03:00:00Z' }, '时间没写清楚,这条没记上'],
    [{ startAt: T('2026-09-06T10:00:00'), endAt: T('2026-09-06T09:00:00') }, '结束时间比开始时间早,这条没记上'],
  ])('event times %j fail', async (times, user) => {
    const k = await loadTools();
    const r = await k.run('item', { action: 'create', kind: 'event', title: '看牙', ...times });
    expect(r.details).toEqual({ error: true, userMessage: user });
    expect(k.schedule().events).toEqual([]);
  });

  it('a schedule that could not be read takes no write, and says so', async () => {
    const k = await loadTools({ scheduleRead: false, turn: '记一下买牛奶' });
    const r = await k.run('item', { action: 'create', kind: 'todo', title: '买牛奶' });
    expect(r.details).toEqual({ error: true, userMessage: '本机日程没读出来,这次没有写 —— 稍后再试' });
    expect(k.schedule().todos).toEqual([]);
  });
});

describe('item: query', () => {
  const lists = {
    events: [ev('e1', at('2026-09-05T15:00:00'), { title: '看牙' }), ev('e2', at('2026-09-08T09:00:00'), { title: '周会' })],
    todos: [td('t1', { title: '交报告', dueAt: at('2026-10-20T18:00:00') }), td('t2', { title: '买牛奶' }), td('t3', { title: '旧的', done: true })],
  };

  it('today with kind todo lists every open to-do, also one due next month', async () => {
    const k = await loadTools({ schedule: lists });
    const r = await k.run('item', { action: 'query', kind: 'todo', asked: true });
    expect(k.text(r)).toBe('[id=t1] 10-20 18:00 交报告\n[id=t2]  买牛奶');
    expect(r.details.display).toMatchObject({ kind: 'todo', action: 'query', asked: true, title: '今天的待办', note: '共 2 条' });
  });

  it('a week of events, one day, a past day, and nothing', async () => {
    const k = await loadTools({ schedule: lists });
    const week = await k.run('item', { action: 'query', kind: 'event', range: 'week', asked: false });
    expect(k.text(week)).toBe('[id=e1] 09-05 15:00 看牙\n[id=e2] 09-08 09:00 周会');
    expect(week.details.display).toMatchObject({ kind: 'event', title: '近 7 天的日程', asked: false });
    const day = await k.run('item', { action: 'query', kind: 'both', range: 'day', day: '2026-09-08', asked: true });
    expect(k.text(day)).toBe('[id=e2] 09-08 09:00 周会');
    expect(day.details.display.title).toBe('9月8日的日程与待办');
    const past = await k.run('item', { action: 'query', kind: 'event', range: 'day', day: '2026-09-01', asked: true });
    expect(k.text(past)).toBe('2026-09-01 已经过去了,我这儿只能查从今天起的安排。');
    expect(past.details.display).toEqual({ kind: 'event', action: 'query', asked: true, title: '9月1日的日程', note: '只能查今天起的日子', items: [] });
    const none = await k.run('item', { action: 'query', kind: 'event', range: 'day', day: '2026-09-06', asked: true });
    expect(k.text(none)).toBe('9月6日没有日程。');
    expect(none.details.display).toMatchObject({ note: '暂无', items: [] });
  });

  it('a listing that stops before a repeating event ends carries the horizon note', async () => {
    const k = await loadTools({ schedule: { events: [ev('daily', at('2026-09-01T07:00:00'), { title: '跑步', repeat: 'daily' })] } });
    const r = await k.run('item', { action: 'query', kind: 'event', range: 'all', asked: true });
    expect(k.text(r)).toContain('这份清单只展开到 11月6日为止');
  });
});

describe('item: create', () => {
  it('a to-do whose due time the user did not say is made without it, and the model is told not to mention one', async () => {
    const k = await loadTools({ turn: '记一下交报告' });
    const r = await k.run('item', { action: 'create', kind: 'todo', title: '交报告', dueAt: T('2026-09-06T18:00:00'), priority: 'high' });
    expect(k.text(r)).toBe('已创建待办「交报告」(用户这一轮没有说时间,你给的 dueAt 没有采用;回话里不要提截止日期,也不要替他补一个)');
    const todo = k.schedule().todos[0];
    expect(todo).toMatchObject({ title: '交报告', priority: 'mid' });
    expect(todo).not.toHaveProperty('dueAt');
    expect(r.details.display.notes).toContainEqual({ tone: 'info', text: '没说截止时间 —— 先不定,要定的话说一句' });
    expect(r.details.display).not.toHaveProperty('priorityFrom');
    expect(r.details.display.undo).toEqual({ kind: 'todo', id: todo.id, op: 'remove' });
  });

  it('an event without a start asks for the time; a to-do without one is made untimed', async () => {
    const k = await loadTools({ turn: '记一下去看牙' });
    const event = await k.run('item', { action: 'create', kind: 'event', title: '看牙' });
    expect(event.details.userMessage).toBe('这条日程还差个时间 —— 哪天几点?');
    expect(k.schedule().events).toEqual([]);
    const todo = await k.run('item', { action: 'create', kind: 'todo', title: '看牙' });
    expect(todo.details.error).toBeUndefined();
    expect(k.schedule().todos[0]).not.toHaveProperty('dueAt');
  });

  it('a said due time and priority are written and marked as said', async () => {
    const k = await loadTools({ turn: '明天下午六点前交报告,很急' });
    const r = await k.run('item', { action: 'create', kind: 'todo', title: '交报告', dueAt: T('2026-09-06T18:00:00'), priority: 'high' });
    expect(k.schedule().todos[0]).toMatchObject({ priority: 'high', dueAt: at('2026-09-06T18:00:00') });
    expect(r.details.display).toMatchObject({ dueFrom: 'said', priorityFrom: 'said', time: '9月6日 周日 18:00 前', sub: '明天' });
  });

  it('an event called a reminder: noun, kind, description and conflicts on the card', async () => {
    const k = await loadTools({ schedule: { events: [ev('e1', at('2026-09-06T09:30:00'), { title: '晨会', endAt: at('2026-09-06T10:30:00') })] }, turn: '明天九点提醒我去口腔医院看牙' });
    const r = await k.run('item', {
      action: 'create',
      kind: 'event',
      calledAs: 'reminder',
      title: '看牙',
      startAt: T('2026-09-06T09:00:00'),
      endAt: T('2026-09-06T10:00:00'),
      remindBeforeMin: 0,
      location: '口腔医院',
      goalId: 'g1',
    });
    expect((r.content[0] as { text: string }).text).toBe('已创建提醒「看牙」');
    const e = k.schedule().events.find((x) => x.title === '看牙')!;
    expect(e).toMatchObject({ remindBeforeMin: 0, location: '口腔医院' });
    expect(e).not.toHaveProperty('goalId');
    expect(r.details.display).toMatchObject({
      kind: 'reminder',
      action: 'create',
      time: '9月6日 周日 09:00 – 10:00',
      sub: '1 小时 · 明天',
      place: '口腔医院',
      chips: [{ icon: 'bell', text: '准时' }, { icon: 'repeat', text: '不重复' }],
      notes: [{ tone: 'info', text: '那段时间还有「晨会」' }],
      undo: { kind: 'event', id: e.id, op: 'remove' },
    });
  });

  it('fields nobody asked for are left out and named: no series, no whole day, no invented lead, place or note', async () => {
    const k = await loadTools({ turn: '明天下午3点开会' });
    const r = await k.run('item', {
      action: 'create',
      kind: 'event',
      title: '开会',
      startAt: T('2026-09-06T15:00:00'),
      repeat: 'weekly',
      allDay: true,
      remindBeforeMin: 1440,
      location: '公司三楼会议室',
      note: '记得带电脑',
    });
    const e = k.schedule().events[0];
    expect(e).toMatchObject({ title: '开会', startAt: at('2026-09-06T15:00:00'), repeat: 'none' });
    expect(e.allDay).toBeUndefined();
    expect(e.remindBeforeMin).not.toBe(1440);
    expect(e).not.toHaveProperty('location');
    expect(e).not.toHaveProperty('note');
    expect(k.text(r)).toContain('所以**没有写**:全天、地点、备注、提醒、重复');
    expect(r.details.display.notes).toContainEqual({ tone: 'info', text: '你没说全天、地点、备注、提醒、重复,这条先没加 —— 要的话说一句就行' });
    expect(r.details.display).toMatchObject({ time: '9月6日 周日 15:00', chips: expect.arrayContaining([{ icon: 'repeat', text: '不重复' }]) });
  });

  it.each<[string, string, Record<string, unknown>, Record<string, unknown>, string | null]>([
    ['a series asked for outside the note is written with the note', '每周日下午3点开周会,备注写上:带电脑', { repeat: 'weekly', note: '带电脑' }, { repeat: 'weekly', note: '带电脑' }, null],
    ['a daily repeat read out of the note is not', '周会的备注写上:每天都要带电脑', { repeat: 'daily', note: '每天都要带电脑' }, { repeat: 'none', note: '每天都要带电脑' }, '重复'],
    ['a whole day read out of the note is not', '周会备注:全天都别打扰我', { allDay: true, note: '全天都别打扰我' }, { startAt: at('2026-09-06T15:00:00'), note: '全天都别打扰我' }, '全天'],
    ['a repeat taken back by 不用 is not', '周会不用每周提醒我', { repeat: 'weekly' }, { repeat: 'none' }, '重复'],
  ])('%s', async (_name, turn, extra, expected, label) => {
    const k = await loadTools({ turn });
    const r = await k.run('item', { action: 'create', kind: 'event', title: '周会', startAt: T('2026-09-06T15:00:00'), ...extra });
    const e = k.schedule().events[0];
    expect(e).toMatchObject(expected);
    if (label) expect(k.text(r)).toContain(`所以**没有写**:${label}`);
    else expect(k.text(r)).toBe('已创建日程「周会」');
  });

  it('a custom repeat is stored as its rule', async () => {
    const k = await loadTools({ turn: '每两周周一上午十点开周会' });
    await k.run('item', { action: 'create', kind: 'event', title: '周会', startAt: T('2026-09-07T10:00:00'), repeat: 'custom', repeatEvery: 2, repeatWeekdays: [1] });
    expect(k.schedule().events[0]).toMatchObject({ repeat: 'custom', repeatCustom: { unit: 'week', every: 2, weekdays: [1], until: { kind: 'forever' } } });
  });

  it('an uncertain time offers the second reading as a switch', async () => {
    const k = await loadTools({ turn: '下周三下午三点开会' });
    const r = await k.run('item', {
      action: 'create',
      kind: 'event',
      title: '开会',
      startAt: T('2026-09-09T15:00:00'),
      endAt: T('2026-09-09T16:00:00'),
      altStartAt: T('2026-09-16T15:00:00'),
      ambiguousNote: ' 「下周三」可能指两个日子 ',
    });
    expect(r.details.display.alternatives).toEqual({
      field: '时间',
      why: '「下周三」可能指两个日子',
      options: [
        { label: '09-09 15:00', startAt: T('2026-09-09T15:00:00'), endAt: T('2026-09-09T16:00:00') },
        { label: '09-16 15:00', startAt: T('2026-09-16T15:00:00'), endAt: new Date('2026-09-16T16:00:00+08:00').toISOString() },
      ],
    });
  });

  it('unknown and off-tier fields are dropped and named; the action still runs', async () => {
    const k = await loadTools({ turn: '记一下买牛奶' });
    const r = await k.tool('item').execute('c', { action: 'create', kind: 'todo', title: '买牛奶', subtasks: ['a'], tags: ['家'], location: '超市', ambiguousNote: '不确定' });
    expect(k.schedule().todos[0]).toMatchObject({ title: '买牛奶' });
    expect(k.schedule().todos[0]).not.toHaveProperty('location');
    const texts = r.content.map((b) => (b as { text: string }).text);
    expect(texts[0]).toBe('已创建待办「买牛奶」');
    expect(texts).toContain('(这些字段 item 没有,已丢掉:subtasks、tags —— 子任务、标签只能让用户在界面上加;回话里说清没记进去的是哪些)');
    expect(texts).toContain('(这几个字段 action=create 用不上,已丢掉:location —— 它们属于别的档,填了不会有任何效果;下次别给这一档带上)');
    expect(texts.some((t) => t.startsWith('(ambiguousNote 已丢掉'))).toBe(true);
    expect(r.details.display.notes).toContainEqual({ tone: 'info', text: '子任务、标签没记进去 —— 这里还不能加它们,得在界面上加' });
  });
});

describe('item: update', () => {
  const stored = {
    events: [
      ev('e1', at('2026-09-06T08:00:00'), { title: '晨跑', endAt: at('2026-09-06T08:30:00'), location: '公园' }),
      ev('e2', at('2026-09-01T19:00:00'), { title: '瑜伽', endAt: at('2026-09-01T20:00:00'), repeat: 'weekly' }),
    ],
    todos: [td('t1', { title: '写周报', priority: 'high', note: '周五前' }), td('t2', { title: '买牛奶' })],
  };

  it('a new start alone keeps the length; a location the user did not mention stays and is named as untouched', async () => {
    const k = await loadTools({ schedule: stored, turn: '晨跑改到九点' });
    const r = await k.run('item', { action: 'update', kind: 'event', id: 'e1', startAt: T('2026-09-06T09:00:00'), location: '体育场' });
    expect(k.schedule().events.find((e) => e.id === 'e1'), JSON.stringify(k.schedule().events)).toMatchObject({ startAt: at('2026-09-06T09:00:00'), endAt: at('2026-09-06T09:30:00'), location: '公园' });
    expect(k.text(r)).toContain('这几样他这一轮**一个字都没提**,所以**没有改**:地点');
    expect(r.details.display).toMatchObject({
      kind: 'event',
      action: 'update',
      title: '晨跑',
      changes: [{ field: '时间', from: '09-06 08:00 – 08:30', to: '09-06 09:00 – 09:30' }],
      notes: [{ tone: 'info', text: '你这次没提地点,我没动 —— 要改的话说一句就行' }],
      chips: [{ icon: 'bell', text: '提前 15 分钟', quiet: true }, { icon: 'place', text: '公园', quiet: true }],
      undo: { kind: 'event', id: 'e1', op: 'patch', patch: { startAt: at('2026-09-06T08:00:00'), endAt: at('2026-09-06T08:30:00') } },
    });
  });

  it('moving a repeating event moves the whole series and says so', async () => {
    const k = await loadTools({ schedule: stored, turn: '瑜伽改到晚上八点' });
    const r = await k.run('item', { action: 'update', kind: 'event', id: 'e2', startAt: T('2026-09-01T20:00:00') });
    expect(k.text(r)).toContain('这次改的是**它的每一次**');
    expect(r.details.display.notes).toContainEqual({ tone: 'info', text: '日程的每一次都跟着改了 —— 要只改某一次,在日历上点那一次' });
    expect(r.details.display.chips).toContainEqual({ icon: 'repeat', text: '每周', quiet: true });
  });

  const undoIt = async (k: Awaited<ReturnType<typeof loadTools>>, undo: unknown) => {
    const { runUndo } = await import('../cards/undo');
    expect(runUndo(undo as never)).toBe(true);
  };
  const copyOf = (k: Awaited<ReturnType<typeof loadTools>>, id: string) => JSON.parse(JSON.stringify(k.schedule().events.find((e) => e.id === id)));

  it('repeat and all-day asked for in the turn are written, and the undo puts the record back as it was, its start included', async () => {
    const k = await loadTools({ schedule: stored, turn: '晨跑以后每两周一次,改成全天' });
    const before = copyOf(k, 'e1');
    const r = await k.run('item', { action: 'update', kind: 'event', id: 'e1', repeat: 'custom', repeatEvery: 2, allDay: true });
    expect(k.schedule().events[0]).toMatchObject({ repeat: 'custom', repeatCustom: { unit: 'week', every: 2 }, allDay: true, startAt: at('2026-09-06T00:00:00') });
    expect(r.details.display.changes).toEqual([
      { field: '时间', from: '09-06 08:00 – 08:30', to: '09-06 00:00 – 08:30' },
      { field: '重复', from: '不重复', to: '每 2 周' },
      { field: '全天', from: '否', to: '是' },
    ]);
    await undoIt(k, r.details.display.undo);
    expect(copyOf(k, 'e1')).toEqual(before);
    const bad = await k.run('item', { action: 'update', kind: 'event', id: 'e1', repeat: 'custom' });
    expect(bad.details.protocol).toBe(true);
  });

  it.each<[string, string, Record<string, unknown>, Record<string, unknown>, string]>([
    ['a one-off made of a series while only the time was named', '把瑜伽改到晚上八点', { id: 'e2', startAt: T('2026-09-01T20:00:00'), repeat: 'none' }, { repeat: 'weekly', startAt: at('2026-09-01T20:00:00') }, '重复'],
    ['a custom repeat (without its interval) nobody asked for', '把瑜伽改到晚上八点', { id: 'e2', startAt: T('2026-09-01T20:00:00'), repeat: 'custom' }, { repeat: 'weekly' }, '重复'],
    ['an all-day flag added to a note', '晨跑的备注记一下:带水', { id: 'e1', note: '带水', allDay: true }, { startAt: at('2026-09-06T08:00:00'), note: '带水' }, '全天'],
    ['a daily repeat read out of the note being written', '晨跑的备注写上:每天都要带水', { id: 'e1', note: '每天都要带水', repeat: 'daily' }, { repeat: 'none', note: '每天都要带水' }, '重复'],
    ['a whole day read out of the note being written', '晨跑备注:全天都别打扰我', { id: 'e1', note: '全天都别打扰我', allDay: true }, { startAt: at('2026-09-06T08:00:00'), note: '全天都别打扰我' }, '全天'],
    ['a one-off made of a series by a 不用 about reminders', '瑜伽改叫晚间瑜伽,不用每周提醒我', { id: 'e2', title: '晚间瑜伽', repeat: 'none' }, { title: '晚间瑜伽', repeat: 'weekly' }, '重复'],
  ])('%s is left alone and named as untouched', async (_name, turn, args, expected, label) => {
    const k = await loadTools({ schedule: stored, turn });
    const before = copyOf(k, args.id as string);
    const r = await k.run('item', { action: 'update', kind: 'event', ...args });
    const after = copyOf(k, args.id as string);
    expect(after).toMatchObject(expected);
    expect(after.allDay).toBeUndefined();
    expect(k.text(r)).toContain(`所以**没有改**:${label}`);
    expect(r.details.display.notes).toContainEqual({ tone: 'info', text: `你这次没提${label},我没动 —— 要改的话说一句就行` });
    await undoIt(k, r.details.display.undo);
    expect(copyOf(k, args.id as string)).toEqual(before);
  });

  it('a priority the user did not speak of stays as stored; a rename is told to model and card', async () => {
    const k = await loadTools({ schedule: stored, turn: '把写周报改成写月报' });
    const r = await k.run('item', { action: 'update', kind: 'todo', id: 't1', title: '写月报', priority: 'low' });
    expect(k.schedule().todos[0]).toMatchObject({ title: '写月报', priority: 'high' });
    expect(k.text(r)).toContain('「写周报」改成了「写月报」');
    expect(k.text(r)).toContain('优先级没有改');
    expect(r.details.display.notes.map((n: { text: string }) => n.text)).toEqual([
      '改名了:「写周报」→「写月报」—— 要是改错了条,现在点撤销',
      '你这次没提优先级,我没动它 —— 还是「高」。要改的话说一句就行',
    ]);
    expect(r.details.display.undo).toEqual({ kind: 'todo', id: 't1', op: 'patch', patch: { title: '写周报' } });
  });

  it('an id that points at another to-do than the one named writes nothing', async () => {
    const k = await loadTools({ schedule: stored, turn: '把买牛奶删掉' });
    for (const action of ['update', 'complete', 'delete']) {
      const r = await k.run('item', { action, kind: 'todo', id: 't1', title: '买牛奶' });
      expect(r.details.userMessage).toBe(`没${{ update: '改', complete: '勾', delete: '删' }[action]} —— 这个 id 指的是「写周报」,不是「买牛奶」`);
    }
    expect(k.schedule().todos.map((t) => [t.id, t.title, t.done])).toEqual([
      ['t1', '写周报', false],
      ['t2', '买牛奶', false],
    ]);
  });

  it('an occurrence of a repeating event cannot be changed; an unknown id is not found', async () => {
    const k = await loadTools({ schedule: stored, turn: '这周二那次瑜伽改到九点' });
    const r = await k.run('item', { action: 'update', kind: 'event', id: 'e2', occurrenceDay: '2026-09-08', startAt: T('2026-09-08T21:00:00') });
    expect(r.details.protocol).toBe(true);
    expect(r.content).toHaveLength(1);
    expect(k.schedule().events[1].startAt).toBe(at('2026-09-01T19:00:00'));
    const missing = await k.run('item', { action: 'update', kind: 'event', id: 'e9', title: 'x' });
    expect(missing.details).toEqual({ error: true, userMessage: '没找到这条日程(id 不对,或它已经被删掉了)—— 什么都没有改动' });
  });
});

describe('item: complete and delete', () => {
  it('complete ticks a to-do off with an undo; an already done one gives no undo that would reopen it', async () => {
    const k = await loadTools({ schedule: { todos: [td('t1', { title: '写周报' }), td('t2', { title: '买牛奶', done: true, doneAt: at('2026-09-04T10:00:00') })] }, turn: '写周报做完了,买牛奶也是' });
    const done = await k.run('item', { action: 'complete', kind: 'todo', id: 't1' });
    expect(k.text(done)).toBe('已标记完成');
    expect(done.details.display).toEqual({ kind: 'todo', action: 'complete', title: '写周报', undo: { kind: 'todo', id: 't1', op: 'patch', patch: { done: false } } });
    const again = await k.run('item', { action: 'complete', kind: 'todo', id: 't2' });
    expect(again.details.display).toMatchObject({ undoable: false });
    expect(again.details.display).not.toHaveProperty('undo');
    expect(k.schedule().todos.find((t) => t.id === 't2')).toMatchObject({ done: true, doneAt: at('2026-09-04T10:00:00') });
  });

  it('delete of a to-do moves it to the trash; an unknown one says nothing was done', async () => {
    const k = await loadTools({ schedule: { todos: [td('t1', { title: '写周报' })] }, turn: '删掉写周报' });
    const r = await k.run('item', { action: 'delete', kind: 'todo', id: 't1' });
    expect(r.details.display).toEqual({ kind: 'todo', action: 'delete', title: '写周报', undo: { kind: 'todo', id: 't1', op: 'restore' } });
    expect(k.schedule().trash.map((t) => t.id)).toEqual(['t1']);
    const missing = await k.run('item', { action: 'delete', kind: 'todo', id: 't1' });
    expect(missing.details.userMessage).toBe('没能删那条待办 —— 什么都没动');
  });

  it.each<[string, string, Record<string, unknown>]>([
    ['a Tuesday of a Monday series', '2026-09-08', { error: true, protocol: true, userMessage: '「周会」9月8日那天本来就没有,没有可跳过的 —— 什么都没动' }],
    ['a Monday before the series began', '2026-08-31', { error: true, protocol: true, userMessage: '「周会」8月31日那天本来就没有,没有可跳过的 —— 什么都没动' }],
    ['a day no calendar has', '2026-02-30', { error: true, userMessage: '日期没写清楚,这条没动' }],
  ])('skipping %s is refused and the series stays as it was', async (_name, day, details) => {
    const k = await loadTools({ schedule: { events: [ev('e4', at('2026-09-07T10:00:00'), { title: '周会', repeat: 'weekly', skippedOn: [] })] }, turn: '那天的周会不开了' });
    const r = await k.run('item', { action: 'delete', kind: 'event', id: 'e4', occurrenceDay: day });
    expect(r.details).toEqual(details);
    expect(r.content).toHaveLength(1);
    expect(k.schedule().events[0].skippedOn).toEqual([]);
  });

  it('undoing the delete of a weekly event puts the record back exactly, under its own id', async () => {
    const weekly = ev('e5', at('2026-09-06T15:00:00'), {
      title: '周会',
      endAt: at('2026-09-06T16:00:00'),
      location: '三楼',
      repeat: 'weekly',
      note: '议程'.repeat(1500),
      skippedOn: ['2026-09-13'],
      doneOn: ['2026-08-30'],
    });
    const k = await loadTools({ schedule: { events: [weekly] }, turn: '周会删掉' });
    const before = JSON.parse(JSON.stringify(k.schedule().events[0]));
    const r = await k.run('item', { action: 'delete', kind: 'event', id: 'e5' });
    expect(k.schedule().events).toEqual([]);
    const { runUndo } = await import('../cards/undo');
    expect(runUndo(r.details.display.undo)).toBe(true);
    expect(k.schedule().events).toEqual([before]);
  });

  it('delete with occurrenceDay skips that day; again it is already skipped; on a one-off the event goes and the day is dropped', async () => {
    const k = await loadTools({
      schedule: { events: [ev('e2', at('2026-09-01T19:00:00'), { title: '瑜伽', repeat: 'weekly', skippedOn: ['2026-09-01'] }), ev('e3', at('2026-09-06T10:00:00'), { title: '看牙' })] },
      turn: '这周二的瑜伽不去了,看牙也取消',
    });
    const skip = await k.run('item', { action: 'delete', kind: 'event', id: 'e2', occurrenceDay: '2026-09-08' });
    expect(k.text(skip)).toContain('已跳过 2026-09-08 的日程「瑜伽」');
    expect(skip.content).toHaveLength(1);
    expect(skip.details.display).toMatchObject({ sub: '9月8日这一次不办了 · 其它几次不变', undo: { kind: 'event', id: 'e2', op: 'patch', patch: { skippedOn: ['2026-09-01'] } } });
    expect(k.schedule().events[0].skippedOn).toEqual(['2026-09-01', '2026-09-08']);
    const again = await k.run('item', { action: 'delete', kind: 'event', id: 'e2', occurrenceDay: '2026-09-08' });
    expect(k.text(again).startsWith('9月8日那次本来就跳过了')).toBe(true);
    const oneOff = await k.run('item', { action: 'delete', kind: 'event', id: 'e3', occurrenceDay: '2026-09-06' });
    expect(k.text(oneOff)).toContain('已删除日程');
    expect(k.text(oneOff)).toContain('occurrenceDay 这次用不上,已丢掉');
    expect(oneOff.details.display.undo).toMatchObject({ kind: 'event', id: 'e3', op: 'recreate', patch: { id: 'e3', title: '看牙' } });
    expect(k.schedule().events.map((e) => e.id)).toEqual(['e2']);
  });
});

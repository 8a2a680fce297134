import { describe, expect, it } from 'vitest';
import { checkEndAfterStart, checkTimes, parseZoned, readMoment } from './timeChecks';
import { formatOffset, partsIn, zoneOffsetMinutes } from './zone';
import { toolDeclined, toolError, toolOk, toolProtocolError, classifyOutcome, resultText } from './results';
import { objectSchema, oneOfConst, requireAsked, zonedDateTime, plainDate, ZONED_RE } from './schema';

describe('zoned date-time check', () => {
  it.each([
    ['2026-09-05T15:00:00', 'startAt(2026-09-05T15:00:00)缺少时区偏移'],
    ['2026-09-05', 'startAt(2026-09-05)缺少时区偏移'],
    ['明天下午三点', 'startAt(明天下午三点)缺少时区偏移'],
    ['2026-02-30T10:00:00+08:00', 'startAt(2026-02-30T10:00:00+08:00)不是一个真实存在的时刻'],
    ['2026-90-14T10:00+08:00', 'startAt(2026-90-14T10:00+08:00)不是一个真实存在的时刻'],
    ['2026-09-05T24:00:00+08:00', 'startAt(2026-09-05T24:00:00+08:00)不是一个真实存在的时刻'],
    ['2025-02-29T10:00:00Z', 'startAt(2025-02-29T10:00:00Z)不是一个真实存在的时刻'],
  ])('%j is refused', (value, start) => {
    const text = checkTimes([['startAt', value]])!;
    expect(text.startsWith(start)).toBe(true);
    if (text.includes('缺少')) expect(text).toContain('2026-09-05T15:00:00+08:00');
    if (text.includes('缺少')) expect(text.endsWith('我不替你猜时区,猜错就是把一条差几小时的日程写进用户的日历。')).toBe(true);
  });

  it.each(['2026-09-05 15:00+08:00', '2026-09-05T15:00:00Z', '2028-02-29T23:59:59.123456789-0530', '', undefined, null])('%j passes', (value) => {
    expect(checkTimes([['startAt', value]])).toBeNull();
  });

  it('a value that is no text is named as such', () => {
    expect(checkTimes([['endAt', 1700000000000]])).toBe('endAt 必须是字符串时间');
    expect(checkTimes([], [['day', 20260905]])).toBe('day 必须是字符串日期');
  });

  it('reads moments by its own calendar: the same instant whatever the engine would say', () => {
    expect(parseZoned('2026-09-05T15:00:00+08:00')).toBe(Date.UTC(2026, 8, 5, 7, 0, 0));
    expect(parseZoned('2026-09-05 15:00-0130')).toBe(Date.UTC(2026, 8, 5, 16, 30, 0));
    expect(parseZoned('2026-09-05T15:00:00.5Z')).toBe(Date.UTC(2026, 8, 5, 15, 0, 0, 500));
    expect(parseZoned('2026-02-30T10:00:00+08:00')).toBeNull();
    expect(readMoment('2026-02-30T10:00:00+08:00')).toBeNull();
    expect(readMoment('not a time')).toBeNull();
  });
});

describe('plain date check', () => {
  it.each([
    ['2026-02-30', 'day(2026-02-30)不是一个真实存在的日期'],
    ['2026-09-32', 'day(2026-09-32)不是一个真实存在的日期'],
    ['2026-13-01', 'day(2026-13-01)不是一个真实存在的日期'],
    ['2026-9-5', 'day(2026-9-5)要写成纯日期 YYYY-MM-DD,如 2026-09-05(这里问的是哪一天,不是哪一刻)'],
    ['2026-09-05T10:00:00+08:00', 'day(2026-09-05T10:00:00+08:00)要写成纯日期'],
  ])('%j is refused', (value, start) => {
    expect(checkTimes([], [['day', value]])!.startsWith(start)).toBe(true);
  });

  it.each(['2026-02-28', '2028-02-29', '', undefined])('%j passes', (value) => {
    expect(checkTimes([], [['day', value]])).toBeNull();
  });

  it('times are checked before dates, and dates before offsets', () => {
    expect(checkTimes([['startAt', '2026-09-05T10:00']], [['day', 'x']])).toMatch(/^startAt/);
    expect(checkTimes([['startAt', '2026-09-05T10:00+08:00'], ['endAt', '2026-09-05T11:00Z']], [['day', 'x']])).toMatch(/^day/);
  });
});

describe('same-offset check', () => {
  it('refuses +08:00 with Z naming both fields and both raw values, with the user’s offset when known', () => {
    const text = checkTimes(
      [
        ['startAt', '2026-09-05T15:00:00+08:00'],
        ['endAt', '2026-09-05T08:00:00Z'],
      ],
      [],
      'Asia/Shanghai',
    );
    expect(text).toBe(
      '这一次调用里的时间偏移对不上:startAt 是 +08:00,而 endAt 是 +00:00(2026-09-05T15:00:00+08:00 / 2026-09-05T08:00:00Z)。同一件事的开始和结束不可能在两个时区里。' +
        '用户在 Asia/Shanghai,那一刻是 +08:00 —— 两个都照这个写。' +
        '我不替你换算:改错一个就是把一条差几小时的日程写进用户的日历。',
    );
  });

  it('without a usable zone it asks to unify; the differing one need not be the second', () => {
    const text = checkTimes([
      ['startAt', '2026-09-05T15:00:00+0800'],
      ['endAt', '2026-09-05T16:00:00+08:00'],
      ['remindAt', '2026-09-05T10:00:00-05:30'],
    ], [], 'Not/AZone')!;
    expect(text).toContain('startAt 是 +08:00,而 remindAt 是 -05:30');
    expect(text).toContain('把它们统一成同一个偏移,照系统提示「当前时刻」那一行写。');
  });

  it('one offset and equal offsets pass', () => {
    expect(checkTimes([['startAt', '2026-09-05T15:00:00+08:00'], ['endAt', '']])).toBeNull();
    expect(checkTimes([['startAt', '2026-09-05T15:00:00+08:00'], ['endAt', '2026-09-05T16:00:00+0800']])).toBeNull();
  });
});

describe('end after start', () => {
  it.each([
    ['2026-09-05T15:00:00+08:00', '2026-09-05T15:00:00+08:00', '(时长为零)'],
    ['2026-09-05T15:00:00+08:00', '2026-09-05T07:00:00Z', '(时长为零)'],
    ['2026-09-05T15:00:00+08:00', '2026-09-05T14:00:00+08:00', '(倒挂)'],
  ])('%s → %s reads %s', (start, end, tail) => {
    const text = checkEndAfterStart(start, end)!;
    expect(text.startsWith(`结束时间必须晚于开始时间:现在 startAt=${start} endAt=${end}${tail}`)).toBe(true);
    expect(text).toContain('startAt');
  });

  it.each([
    ['2026-09-05T15:00:00+08:00', '2026-09-05T16:00:00+08:00'],
    ['2026-09-05T15:00:00+08:00', undefined],
    ['garbage', '2026-09-05T14:00:00+08:00'],
  ])('%s → %s passes', (start, end) => {
    expect(checkEndAfterStart(start, end)).toBeNull();
  });
});

describe('zone helpers', () => {
  it('midnight is hour 0 and the weekday is the zone’s', () => {
    const ms = Date.UTC(2026, 8, 4, 16, 0); // 2026-09-05 00:00 in Shanghai, a Saturday
    expect(partsIn(ms, 'Asia/Shanghai')).toEqual({ year: 2026, month: 9, day: 5, weekday: 6, hour: 0, minute: 0, zoned: true });
    expect(partsIn(ms, 'America/New_York')).toMatchObject({ day: 4, hour: 12, weekday: 5 });
  });

  it('offsets: fractional zones, daylight saving, and an unusable zone', () => {
    expect(zoneOffsetMinutes(Date.UTC(2026, 0, 1), 'Asia/Kolkata')).toBe(330);
    expect(zoneOffsetMinutes(Date.UTC(2026, 6, 1), 'America/New_York')).toBe(-240);
    expect(zoneOffsetMinutes(Date.UTC(2026, 0, 1), 'Nowhere/Land')).toBeNull();
    expect([formatOffset(480), formatOffset(-330), formatOffset(0)]).toEqual(['+08:00', '-05:30', '+00:00']);
  });
});

describe('results and schemas', () => {
  it('each builder files its result the way the chat reads it', () => {
    const display = { kind: 'todo', action: 'create', title: '买牛奶' };
    expect(classifyOutcome(toolOk('好', { id: 'i1', display }).details)).toBe('done');
    expect(toolDeclined('用户没采纳', display).details).toEqual({ declined: true, display: { ...display, declined: true } });
    expect(toolDeclined('用户没采纳').details).toEqual({ declined: true });
    expect(classifyOutcome(toolDeclined('x').details)).toBe('done');
    expect(toolError('没找到', '没找到这一条').details).toEqual({ error: true, userMessage: '没找到这一条' });
    expect(classifyOutcome(toolError('x', 'y').details)).toBe('failed');
    expect(toolProtocolError('缺参数').details).toEqual({ error: true, protocol: true });
    expect(classifyOutcome(toolProtocolError('x', '没改任何数据').details)).toBe('protocol');
    expect(resultText(toolOk('模型读的话'))).toBe('模型读的话');
  });

  it('object schemas require every property not marked optional; read actions must say asked', () => {
    const schema = objectSchema(
      { action: oneOfConst(['query', 'create'], '做什么'), startAt: zonedDateTime('开始'), day: plainDate('哪天') },
      { optional: ['startAt', 'day'], closed: true, description: '日程' },
    );
    expect(schema).toMatchObject({ type: 'object', required: ['action'], additionalProperties: false, description: '日程' });
    expect((schema.properties as Record<string, { anyOf?: unknown }>).action.anyOf).toEqual([{ const: 'query' }, { const: 'create' }]);
    expect(objectSchema({ a: { type: 'string' } }, { optional: ['a'] })).not.toHaveProperty('required');
    expect(ZONED_RE.test('2026-09-05 15:00+08:00')).toBe(true);
    expect(requireAsked({ asked: false })).toBeNull();
    const refused = requireAsked({})!;
    expect(refused.details).toEqual({ error: true, protocol: true });
    expect(resultText(refused)).toBe('query/search 必须带 asked(true = 用户点名要看这份清单;false = 你为了办事自己查的)——界面猜不出这件事,只有你知道');
  });
});

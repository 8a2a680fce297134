import { afterEach, describe, expect, it } from 'vitest';
import { dayjs, setWeekStart } from '../../../shell/dates';
import { repeatNotKeptNote } from '../../quickAdd';
import { capturedText, mondayWeek, stripLabel, todayCount } from './mobileSchedule';

afterEach(() => setWeekStart(1));

describe('phone schedule view', () => {
  it.each([0, 1] as const)('the week strip starts on Monday with week start %i', (ws) => {
    setWeekStart(ws);
    // Sunday 10 May 2026 belongs to the week of Monday 4 May.
    const days = mondayWeek('2026-05-10');
    expect(days.map((d) => d.format('MM-DD'))).toEqual(['05-04', '05-05', '05-06', '05-07', '05-08', '05-09', '05-10']);
    expect(stripLabel(days[6])).toBe('日 10 日');
    expect(stripLabel(days[0])).toBe('一 4 日');
  });

  it('counts the to-dos due today and the done ones', () => {
    const t = (id: string, dueAt: string | undefined, done = false) => ({ id, title: id, priority: 'mid' as const, done, activity: [], dueAt });
    const iso = (s: string) => dayjs(s).toISOString();
    const todos = [t('a', iso('2026-05-06T09:00'), true), t('b', iso('2026-05-06T18:00')), t('c', iso('2026-05-07T09:00')), t('d', undefined)];
    expect(todayCount(todos, '2026-05-06T12:00')).toBe('今日 1 / 2');
  });

  it.each([
    [{ title: '开会', startAt: dayjs('2026-05-07T15:00').toISOString() }, '记下了 · 5月7日 15:00 开会'],
    [{ title: '交报告', dueAt: dayjs('2026-05-08T18:00').toISOString() }, '记下了 · 5月8日 18:00 交报告'],
    [{ title: '买牛奶' }, '记下了 · 买牛奶'],
    // A repeat phrase the records cannot hold is said in the toast, not only in the note.
    [{ title: '每两天浇花', startAt: dayjs('2026-05-07T15:00').toISOString(), note: repeatNotKeptNote('每两天') }, '记下了 · 5月7日 15:00 每两天浇花 · 重复没建,只记了这一次'],
    [{ title: '浇花', note: '阳台那几盆' }, '记下了 · 浇花'],
  ])('capture toast %#', (draft, want) => expect(capturedText(draft)).toBe(want));
});

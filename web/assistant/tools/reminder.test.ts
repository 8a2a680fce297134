import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import type { ReminderItem } from '../../planner/reminders/items';
import { loadTools, warmTools } from './testPorts';

fixedClockQuietConsole(new Date('2026-09-05T08:00:00+08:00').getTime());
beforeAll(warmTools);

const item = (id: string, extra: Partial<ReminderItem> = {}): ReminderItem =>
  ({ id, kind: 'event', refId: 'i1', title: '开会', fireAt: Date.now() + 3_600_000, state: 'pending', ...extra }) as ReminderItem;

describe('reminder tool', () => {
  it.each([
    [{ action: 'set', time: '2026-09-05T20:00:00+08:00' }, '缺少提醒内容'],
    [{ action: 'set', title: '看火' }, '缺少提醒时间'],
    [{ action: 'snooze' }, '缺少 id,无法定位要延后的提醒'],
    [{ action: 'cancel' }, '缺少 id,无法定位要取消的提醒'],
  ])('%j is a protocol error and asks nothing', async (args, text) => {
    const k = await loadTools();
    const r = await k.run('reminder', args);
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(k.text(r)).toBe(text);
    expect(k.confirms).toEqual([]);
  });

  it('a time without offset fails before anything is asked', async () => {
    const k = await loadTools();
    const r = await k.run('reminder', { action: 'set', title: '看火', time: '2026-09-05T20:00:00' });
    expect(r.details).toEqual({ error: true, userMessage: '时间没写清楚,这条提醒没记上' });
    expect(k.confirms).toEqual([]);
  });

  it('set asks with a card and writes the confirmed reminder as an event that rings at its start', async () => {
    const k = await loadTools({ confirm: (d) => ({ accepted: true, final: { ...d, title: '关火' } }) });
    const r = await k.run('reminder', { action: 'set', title: '看火', time: '2026-09-05T08:20:00+08:00' });
    expect(k.confirms).toEqual([{ kind: 'reminder', title: '看火', startAt: '2026-09-05T08:20:00+08:00' }]);
    expect(k.text(r)).toBe('已设置提醒「关火」');
    expect(r.details.display).toEqual({ kind: 'reminder', action: 'create', title: '关火', time: '09-05 08:20' });
    expect(k.schedule().events).toEqual([expect.objectContaining({ id: r.details.id, title: '关火', remindBeforeMin: 0, startAt: new Date('2026-09-05T08:20:00+08:00').toISOString() })]);
  });

  it('set declined on the card answers a declined receipt and writes nothing', async () => {
    const k = await loadTools({ confirm: () => ({ accepted: false }) });
    const r = await k.run('reminder', { action: 'set', title: '看火', time: '2026-09-05T08:20:00+08:00' });
    expect(k.text(r)).toBe('用户没有采纳这条提醒');
    expect(r.details).toEqual({ declined: true, display: { kind: 'reminder', action: 'create', title: '看火', time: '09-05 08:20', declined: true } });
    expect(k.schedule().events).toEqual([]);
  });

  it.each([
    [{ untilMin: 25 }, 'pending', '已延后 25 分钟'],
    [{}, 'pending', '已延后 10 分钟'],
    [{}, 'done', '这条今天不再提醒了'],
  ])('snooze %j of a %s item', async (extra, state, text) => {
    const k = await loadTools({ reminders: [item('r-i1-2026-09-05', { state: state as ReminderItem['state'] })] });
    const r = await k.run('reminder', { action: 'snooze', id: 'r-i1-2026-09-05', ...extra });
    expect(k.text(r)).toBe(text);
    expect(r.details.display).toEqual({ kind: 'reminder', action: 'update', title: '提醒', note: text });
    expect(k.toasts.map((t) => t.text)).toEqual([text]);
  });

  it('snooze and cancel of a reminder not on today’s list say it is not set yet', async () => {
    const k = await loadTools();
    const s = await k.run('reminder', { action: 'snooze', id: 'r-x' });
    expect(s.details).toEqual({ error: true, userMessage: '没找到这条提醒,没有延后' });
    expect(k.text(s)).toBe('这条提醒还没排上 —— 提醒只对今天排,明天以后的到那天才会有');
    const c = await k.run('reminder', { action: 'cancel', id: 'r-x' });
    expect(c.details).toEqual({ error: true, userMessage: '没找到这条提醒,没有取消' });
  });

  it('cancel by the event id dismisses today’s item; the toast’s undo brings it back', async () => {
    const k = await loadTools({ reminders: [item('r-i1-2026-09-05')] });
    const r = await k.run('reminder', { action: 'cancel', id: 'i1', title: ' 开会 ' });
    expect(k.text(r)).toBe('已取消');
    expect(r.details.display).toEqual({ kind: 'reminder', action: 'delete', title: '开会' });
    expect(k.reminders[0]).toMatchObject({ state: 'done', note: '已取消' });
    expect(k.toasts[0].text).toBe('已取消提醒');
    await k.toasts[0].undo!();
    expect(k.reminders[0].state).toBe('pending');
  });

  it('the toast’s undo of a reminder that cannot come back says so instead of passing for done', async () => {
    const k = await loadTools({ reminders: [item('r-i1-2026-09-05')] });
    const said: string[] = [];
    k.ports.notice.say = (text) => void said.push(text);
    await k.run('reminder', { action: 'cancel', id: 'i1' });
    await k.toasts[0].undo!();
    expect(k.reminders[0].state).toBe('pending');
    expect(said).toEqual([]);
    // Undone once already: a second undo has nothing to bring back.
    await expect(Promise.resolve().then(() => k.toasts[0].undo!())).rejects.toThrow('这条提醒撤不了');
    expect(said).toEqual(['这条提醒撤不了:它已经不在可撤销的状态了']);
    expect(k.reminders[0].state).toBe('pending');
  });

  it('without a toast the cancel still succeeds, with no undo', async () => {
    const k = await loadTools({ reminders: [item('r-i1-2026-09-05')] });
    k.ports.confirm.notifyUndoable = () => {
      throw new Error('no toaster');
    };
    const r = await k.run('reminder', { action: 'cancel', id: 'i1' });
    expect(r.details.display).toEqual({ kind: 'reminder', action: 'delete', title: '提醒已取消', undoable: false });
    expect(k.failures.map((f) => f.place)).toEqual(['reminder:toast']);
  });

  it('the schema refuses a snooze of 0 minutes instead of clamping it', async () => {
    const k = await loadTools();
    const { checkToolArguments } = await import('../agent/prepare');
    expect(() => checkToolArguments(k.tool('reminder'), { arguments: { action: 'snooze', id: 'x', untilMin: 0 } })).toThrow(/untilMin/);
  });
});

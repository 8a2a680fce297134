import { cleanup, fireEvent, render, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import RepeatPicker from './RepeatPicker.svelte';

fixedClockQuietConsole(Date.parse('2026-05-06T08:00:00+08:00'));
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

// Sunday 31 May 2026.
const MAY31 = new Date('2026-05-31T09:00:00+08:00').toISOString();
const WED = new Date('2026-05-06T09:00:00+08:00').toISOString();

function open(props: Partial<{ repeat: string; value: object; firstAt: string }>) {
  const onPick = vi.fn();
  const onClose = vi.fn();
  render(RepeatPicker, { repeat: 'none', value: undefined, firstAt: WED, onPick, onClose, ...props } as never);
  const dialog = document.querySelector<HTMLElement>('[data-repeat-picker]')!;
  const q = within(dialog);
  return { onPick, onClose, dialog, q };
}

describe('RepeatPicker', () => {
  it('a month rule on day 31 warns; its link switches to the last day, which is a custom rule', async () => {
    const { q, onPick, dialog } = open({ repeat: 'monthly', firstAt: MAY31 });
    expect(dialog.querySelector('[data-preset="monthly"]')!.getAttribute('aria-pressed')).toBe('true');
    expect(q.getByTestId('month-day-warning').textContent).toContain('2、4、6、9、11 月没有 31 号,那几个月直接跳过,不挪到月底。');
    await fireEvent.click(q.getByRole('button', { name: '改成「最后一天」' }));
    expect(q.queryByTestId('month-day-warning')).toBeNull();
    expect(dialog.querySelector('[data-preset="custom"]')!.getAttribute('aria-pressed')).toBe('true');
    expect(q.getByTestId('repeat-summary').textContent).toBe('每月的最后一天 · 下一次 5月31日 · 之后 6月30日');
    await fireEvent.click(q.getByRole('button', { name: '用这个' }));
    expect(onPick).toHaveBeenCalledWith({ repeat: 'custom', custom: { unit: 'month', every: 1, weekdays: [], until: { kind: 'forever' }, monthDay: -1 } });
  });

  it('到某天 starts three months on; 重复 N 次 starts at 10 and refuses 0', async () => {
    const { q, onPick } = open({ repeat: 'weekly' });
    await fireEvent.click(q.getByRole('button', { name: '到某天' }));
    expect((q.getByLabelText('到哪天') as HTMLInputElement).value).toBe('2026-08-06');
    await fireEvent.click(q.getByRole('button', { name: '重复 N 次' }));
    const count = q.getByLabelText('次数') as HTMLInputElement;
    expect(count.value).toBe('10');
    await fireEvent.change(count, { target: { value: '0' } });
    expect(count.value).toBe('1');
    expect(q.getByTestId('repeat-summary').textContent).toBe('每周的周三 · 共 1 次 · 下一次 5月6日');
    await fireEvent.click(q.getByRole('button', { name: '用这个' }));
    expect(onPick).toHaveBeenCalledWith({ repeat: 'custom', custom: { unit: 'week', every: 1, weekdays: [3], until: { kind: 'count', count: 1 } } });
  });

  it.each([
    ['间隔', undefined, '3', { every: 3, until: { kind: 'forever' } }],
    ['次数', '重复 N 次', '4', { every: 1, until: { kind: 'count', count: 4 } }],
    ['到哪天', '到某天', '2026-07-01', { every: 1, until: { kind: 'date', date: '2026-07-01' } }],
  ])('Enter in %s picks with the value typed there, before its change event', async (label, mode, value, want) => {
    const { q, onPick } = open({ repeat: 'weekly' });
    if (mode) await fireEvent.click(q.getByRole('button', { name: mode }));
    const field = q.getByLabelText(label) as HTMLInputElement;
    // Typed, not yet committed: the browser fires "change" only after the Enter's keydown.
    field.value = value;
    await fireEvent.input(field);
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith({ repeat: 'custom', custom: { unit: 'week', weekdays: [3], ...want } });
  });

  it('Enter on a focused button is that button alone: 取消 never picks, a preset only chooses', async () => {
    const { q, onPick, dialog } = open({ repeat: 'weekly' });
    const cancel = q.getByRole('button', { name: '取消' });
    cancel.focus();
    // Not prevented: the browser goes on to click the focused button.
    expect(await fireEvent.keyDown(cancel, { key: 'Enter' })).toBe(true);
    const daily = dialog.querySelector<HTMLElement>('[data-preset="daily"]')!;
    daily.focus();
    expect(await fireEvent.keyDown(daily, { key: 'Enter' })).toBe(true);
    expect(onPick).not.toHaveBeenCalled();
  });

  it('the backdrop closes on a press and release on it, not on a press in the dialog released over it', async () => {
    const { onClose, dialog, q } = open({ repeat: 'weekly' });
    const scrim = dialog.parentElement!;
    await fireEvent.pointerDown(q.getByRole('button', { name: '用这个' }));
    await fireEvent.click(scrim);
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.pointerDown(scrim);
    await fireEvent.click(scrim);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('with no weekday 用这个 is off, yet Enter picks with the start weekday', async () => {
    const { q, onPick, onClose, dialog } = open({ repeat: 'weekly' });
    await fireEvent.click(dialog.querySelector('[data-weekday="3"]')!);
    expect(q.getByRole('button', { name: '用这个' })).toHaveProperty('disabled', true);
    await fireEvent.keyDown(dialog, { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith({ repeat: 'weekly' });
    expect(onClose).toHaveBeenCalled();
  });

  it('controls are inert while off; any control change turns repeating on; Escape stays in the picker', async () => {
    const { q, onClose, dialog } = open({ repeat: 'none' });
    const rule = dialog.querySelector<HTMLElement & { inert: boolean }>('.rule')!;
    expect(rule.inert || rule.hasAttribute('inert')).toBe(true);
    await fireEvent.click(q.getByRole('button', { name: '自定义' }));
    expect(rule.inert || rule.hasAttribute('inert')).toBe(false);
    const every = q.getByLabelText('间隔') as HTMLInputElement;
    await fireEvent.change(every, { target: { value: '80' } });
    expect(every.value).toBe('52');
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    await fireEvent.keyDown(window, { key: 'Escape' });
    window.removeEventListener('keydown', behind);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(behind).not.toHaveBeenCalled();
  });
});

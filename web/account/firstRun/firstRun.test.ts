import { describe, expect, it } from 'vitest';
import { NO_CAPABILITIES } from '../../platform/types';
import { afterName, cut, dotsOf, firstItemToast, hasHotkeyStep, hotkeyStepTexts, telemetryLinkText } from './firstRun';

const desktopCaps = { ...NO_CAPABILITIES, hotkey: true };

describe('first-run steps', () => {
  it.each([
    ['the shell with a hot key', 'native', desktopCaps, true],
    ['the phone shell', 'native', NO_CAPABILITIES, false],
    ['a plain browser', 'mock', NO_CAPABILITIES, true],
  ] as const)('%s: hot-key step %s', (_, kind, capabilities, has) => {
    expect(hasHotkeyStep({ kind, capabilities })).toBe(has);
  });

  it('counts 1 of 2 then 2 of 2 on a phone, and the name goes straight to the first item', () => {
    expect(afterName(false)).toBe(2);
    expect([dotsOf(0, false), dotsOf(2, false)]).toEqual([
      { current: 0, total: 2 },
      { current: 1, total: 2 },
    ]);
    expect(afterName(true)).toBe(1);
    expect([dotsOf(0, true), dotsOf(1, true), dotsOf(2, true)].map((d) => `${d.current + 1}/${d.total}`)).toEqual(['1/3', '2/3', '3/3']);
  });

  it('cuts the fields to their limits while typing', () => {
    expect(cut('一'.repeat(13), 12)).toBe('一'.repeat(12));
    expect([...cut('a'.repeat(250), 200)].length).toBe(200);
  });

  it('the first item toast names the start, else the due time, else only the title', () => {
    const start = new Date(2026, 2, 11, 9, 0).toISOString();
    const due = new Date(2026, 2, 13, 18, 5).toISOString();
    expect(firstItemToast({ title: '开周会', startAt: start })).toBe('记下了 · 3月11日 09:00 开周会');
    expect(firstItemToast({ title: '交周报', dueAt: due })).toBe('记下了 · 3月13日 18:05 交周报');
    expect(firstItemToast({ title: '买牛奶' })).toBe('记下了 · 买牛奶');
  });

  it.each([
    ['the key in force, not the one recorded', 'Ctrl+Alt+Space', false, '按一下 Ctrl + Alt+Space 试试'],
    ['Alt+Space when it took', 'Alt+Space', false, '按一下 Alt + Space 试试'],
    ['none when nothing could be registered', '', false, '现在没有可用的快捷键'],
    ['the opened bar', 'Ctrl+Alt+Space', true, '按到了'],
  ])('the try-out step names %s', (_, inForce, pressed, title) => {
    expect(hotkeyStepTexts(inForce, pressed).title).toBe(title);
  });

  it('the statistics link offers the opposite of the current state', () => {
    expect([telemetryLinkText(true), telemetryLinkText(false)]).toEqual(['不想参与?点这里关掉', '已关掉 · 点这里重新开启']);
  });
});

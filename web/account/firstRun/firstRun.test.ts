// The first-run dialog, mounted behind its gate as the layouts mount it.
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { get } from 'svelte/store';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSchedule } from '../../planner/store';
import { platform } from '../../platform/platform';
import { AppStore } from '../../shell/prefs/appStore';
import { fakeKv } from '../../shell/store/fakeKv';
import { toasts } from '../../shell/toast/toastStore';
import FirstRunGate from './FirstRunGate.svelte';
import { hotkeyStepTexts } from './firstRun';
import { resetFirstRunDraft } from './firstRunState.svelte';

// The build's cloud address as the dialog reads it when it opens; modules that take it at load see
// none, so nothing here ever talks to a network.
const build = vi.hoisted(() => ({ cloud: '' }));
vi.mock('../../shell/build', async (original) => ({
  ...(await original<object>()),
  get CLOUD_BASE() {
    return build.cloud;
  },
}));

beforeAll(async () => {
  await AppStore.hydratePrefs();
  await useSchedule.hydrate(fakeKv({ events: [], todos: [], trash: [], slots: [] }));
});
beforeEach(async () => {
  resetFirstRunDraft();
  await AppStore.setPrefs({ ftuDone: false, nickname: '', hotkey: 'Alt+Space' });
});
afterEach(cleanup);

const counter = () => screen.getByTestId('step-dots').querySelector('.count')?.textContent;
const type = (testid: string, value: string) => fireEvent.input(screen.getByTestId(testid), { target: { value } });

describe('first-run dialog', () => {
  it('keeps what was typed while the login gate is up, on any step', async () => {
    const { rerender } = render(FirstRunGate, { gateVisible: false });
    await type('ftu-name', '小林');
    // the gate comes up (a slow methods answer) and replaces the dialog, then goes down after a login
    await rerender({ gateVisible: true });
    expect(screen.queryByTestId('first-run')).toBeNull();
    await rerender({ gateVisible: false });
    expect((screen.getByTestId('ftu-name') as HTMLInputElement).value).toBe('小林');

    await fireEvent.click(screen.getByTestId('ftu-next'));
    await fireEvent.click(screen.getByText('按不出来,先跳过'));
    await type('ftu-first', '周五前把周报交了');
    await rerender({ gateVisible: true });
    await rerender({ gateVisible: false });
    expect(counter()).toBe('3 / 3');
    expect((screen.getByTestId('ftu-first') as HTMLInputElement).value).toBe('周五前把周报交了');
    await fireEvent.click(screen.getByTestId('ftu-skip'));
    expect(AppStore.get()).toMatchObject({ ftuDone: true, nickname: '小林' });
  });

  it('goes through the three steps: the try-out counts the mini bar opening, not a press in the page', async () => {
    let opened: (() => void) | null = null;
    const spy = vi.spyOn(platform, 'onMiniToggled').mockImplementation((cb) => {
      opened = cb;
      return () => (opened = null);
    });
    try {
      render(FirstRunGate, { gateVisible: false });
      expect(counter()).toBe('1 / 3');
      await fireEvent.keyDown(screen.getByTestId('ftu-name'), { key: 'Enter' });
      expect(counter()).toBe('2 / 3');
      expect(screen.getByRole('heading').textContent).toBe('按一下 Alt + Space 试试');
      // A press that reaches the page was not taken by the global grab: it opened nothing.
      await fireEvent.keyDown(window, { key: ' ', altKey: true });
      expect((screen.getByTestId('ftu-next2') as HTMLButtonElement).disabled).toBe(true);
      expect(opened).not.toBeNull();
      opened!();
      await tick();
      expect(screen.getByRole('heading').textContent).toBe('按到了');
      await fireEvent.click(screen.getByTestId('ftu-next2'));
      expect(counter()).toBe('3 / 3');
    } finally {
      spy.mockRestore();
    }
  });

  it('on a phone there is no try-out: 1 of 2, then Enter goes straight to 2 of 2', async () => {
    const was = { kind: platform.kind, capabilities: platform.capabilities };
    Object.assign(platform, { kind: 'native', capabilities: { ...platform.capabilities, hotkey: false } });
    try {
      render(FirstRunGate, { gateVisible: false });
      expect(counter()).toBe('1 / 2');
      await fireEvent.keyDown(screen.getByTestId('ftu-name'), { key: 'Enter' });
      expect(counter()).toBe('2 / 2');
      expect(screen.getByTestId('ftu-first')).toBeTruthy();
    } finally {
      Object.assign(platform, was);
    }
  });

  it('cuts the nickname at 12 and the first item at 200 characters while typing', async () => {
    render(FirstRunGate, { gateVisible: false });
    await type('ftu-name', '一'.repeat(13));
    expect((screen.getByTestId('ftu-name') as HTMLInputElement).value).toBe('一'.repeat(12));
    await fireEvent.click(screen.getByTestId('ftu-next'));
    await fireEvent.click(screen.getByText('按不出来,先跳过'));
    await type('ftu-first', 'a'.repeat(250));
    expect((screen.getByTestId('ftu-first') as HTMLInputElement).value).toHaveLength(200);
  });

  it.each([
    ['with a time, names its date and time', '明天早上 9 点开周会', /^记下了 · \d+月\d+日 09:00 开周会$/],
    ['without a time, only the title', '买牛奶', /^记下了 · 买牛奶$/],
    ['with a repeat it cannot keep, saying so', '每两天晚上8点浇花', /^记下了 · \d+月\d+日 20:00 每两天浇花 · 重复没建,只记了这一次$/],
  ])('the first item %s in its toast, and the dialog is done for good', async (_, text, toast) => {
    const before = useSchedule.get().events.length + useSchedule.get().todos.length;
    render(FirstRunGate, { gateVisible: false });
    await type('ftu-name', '   ');
    await fireEvent.click(screen.getByTestId('ftu-next'));
    await fireEvent.click(screen.getByText('按不出来,先跳过'));
    await type('ftu-first', text);
    await fireEvent.click(screen.getByTestId('ftu-done'));
    expect(get(toasts).at(-1)?.text).toMatch(toast);
    expect(useSchedule.get().events.length + useSchedule.get().todos.length).toBe(before + 1);
    expect(AppStore.get()).toMatchObject({ ftuDone: true, nickname: '' });
    await tick();
    expect(screen.queryByTestId('first-run')).toBeNull();
  });

  it('the statistics link offers the opposite of the current state and flips it', async () => {
    build.cloud = 'http://127.0.0.1:9';
    render(FirstRunGate, { gateVisible: false });
    build.cloud = '';
    await fireEvent.click(screen.getByTestId('ftu-next'));
    await fireEvent.click(screen.getByText('按不出来,先跳过'));
    const link = screen.getByTestId('ftu-telemetry');
    expect(link.textContent).toBe('不想参与?点这里关掉');
    await fireEvent.click(link);
    expect(link.textContent).toBe('已关掉 · 点这里重新开启');
    expect(localStorage.getItem('mivo_telemetry_off')).not.toBeNull();
    await fireEvent.click(link);
    expect(link.textContent).toBe('不想参与?点这里关掉');
  });

  it('a build with nowhere to send usage says nothing about it and offers no switch', async () => {
    render(FirstRunGate, { gateVisible: false });
    await fireEvent.click(screen.getByTestId('ftu-next'));
    await fireEvent.click(screen.getByText('按不出来,先跳过'));
    expect(screen.getByTestId('ftu-first')).toBeTruthy();
    expect(screen.queryByTestId('ftu-stats')).toBeNull();
    expect(screen.queryByTestId('ftu-telemetry')).toBeNull();
    expect(screen.getByTestId('first-run').textContent).not.toContain('匿名');
  });

  it.each([
    ['the key in force, not the one recorded', 'Ctrl+Alt+Space', false, '按一下 Ctrl + Alt+Space 试试'],
    ['Alt+Space when it took', 'Alt+Space', false, '按一下 Alt + Space 试试'],
    ['none when nothing could be registered', '', false, '现在没有可用的快捷键'],
    ['the opened bar', 'Ctrl+Alt+Space', true, '按到了'],
  ])('the try-out step names %s', (_, inForce, pressed, title) => {
    expect(hotkeyStepTexts(inForce, pressed).title).toBe(title);
  });
});

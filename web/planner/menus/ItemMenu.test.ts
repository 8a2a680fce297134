import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { at, lastToast, loadStore, pressUndo, shownToasts } from '../store/testKit';
import type { MenuTarget } from './menuTime';

fixedClockQuietConsole(Date.parse('2026-05-06T10:00:00+08:00'));

// A fresh store per test, so the component and its runtime are loaded with it.
let tl: typeof import('@testing-library/svelte');
afterEach(() => {
  tl?.cleanup();
  document.body.innerHTML = '';
});

// The first load of the module graph is the slow part on a busy machine (most of a minute when
// every worker transforms at once): it happens once here, under its own budget, so each test's
// time-out covers only its own work.
beforeAll(async () => {
  await Promise.all([
    import('../store'),
    import('../../shell/toast/toastStore'),
    import('../../shell/toast/undoHistory'),
    import('@testing-library/svelte'),
    import('./chatPort'),
    import('./ItemMenu.svelte'),
  ]);
});

const SEED = {
  todos: [{ id: 'i1', title: '买菜', dueAt: at('2026-05-06T18:00:00'), priority: 'mid', done: false, activity: [] }],
  slots: [{ id: 'i2', todoId: 'i1', startAt: at('2026-05-06T14:00:00'), endAt: at('2026-05-06T15:00:00'), by: 'manual' }],
};

async function openMenu(target: MenuTarget) {
  const k = await loadStore(SEED);
  tl = await import('@testing-library/svelte');
  const chat = await import('./chatPort');
  const { default: ItemMenu } = await import('./ItemMenu.svelte');
  const onClose = vi.fn();
  // `target` is also a mount option, so the props go in their own object.
  tl.render(ItemMenu, { props: { target, x: 100, y: 100, onClose } });
  const menu = document.querySelector<HTMLElement>('[data-item-menu]')!;
  const button = (name: string) => tl.within(menu).getByRole('button', { name });
  return { k, chat, menu, onClose, button };
}

describe('ItemMenu', () => {
  it('清除 then 确定 makes a to-do undated, with a toast that undoes it', async () => {
    const { k, menu, onClose, button } = await openMenu({ kind: 'todo', id: 'i1' });
    expect(tl.within(menu).getByLabelText('截止时刻')).toHaveProperty('value', '18:00');
    expect(button('确定')).toHaveProperty('disabled', true);
    await tl.fireEvent.click(button('清除'));
    expect(menu.textContent).toContain('未分配');
    await tl.fireEvent.click(button('确定'));
    expect(onClose).toHaveBeenCalled();
    const todo = k.S.useSchedule.get().todos[0];
    expect(todo.dueAt).toBeUndefined();
    expect(lastToast(k).text).toBe('「买菜」改回未分配');
    await pressUndo(k);
    expect(k.S.useSchedule.get().todos[0].dueAt).toBe(at('2026-05-06T18:00:00'));
  });

  it('the chat line keeps 300 characters, ignores an empty Enter and keeps the text while no chat listens', async () => {
    const { k, chat, menu, onClose } = await openMenu({ kind: 'todo', id: 'i1' });
    const input = tl.within(menu).getByPlaceholderText('说点什么…') as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    await tl.fireEvent.input(input, { target: { value: '字'.repeat(320) } });
    expect(input.value.length).toBe(300);
    await tl.fireEvent.input(input, { target: { value: '   ' } });
    await tl.fireEvent.keyDown(input, { key: 'Enter' });
    expect(shownToasts(k)).toEqual([]);
    await tl.fireEvent.input(input, { target: { value: ' 明天再买 ' } });
    await tl.fireEvent.keyDown(input, { key: 'Enter' });
    expect(lastToast(k).text).toBe(chat.CHAT_NOT_READY);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('once the layout has connected the chat, the line goes to it; while a turn runs it is refused and the menu keeps it', async () => {
    const { k, menu, onClose } = await openMenu({ kind: 'todo', id: 'i1' });
    const { connectChatSinks, useChat, T } = await import('../../assistant/chat');
    const { fakeKv } = await import('../../shell/store/fakeKv');
    await useChat.hydrate(fakeKv());
    const disconnect = connectChatSinks();
    const say = async (input: HTMLInputElement, text: string) => {
      await tl.fireEvent.input(input, { target: { value: text } });
      await tl.fireEvent.keyDown(input, { key: 'Enter' });
    };
    await say(tl.within(menu).getByPlaceholderText('说点什么…') as HTMLInputElement, '明天再买');
    expect(onClose).toHaveBeenCalledTimes(1);
    const userLines = () => useChat.get().sessions.flatMap((s) => s.messages.filter((m) => m.role === 'user').map((m) => m.text));
    expect(userLines()).toEqual(['关于「买菜」:明天再买']);
    // Its answer is still coming (the clock stands still here): a second line from a new menu waits.
    expect(useChat.get().sending).toBe(true);
    tl.cleanup();
    const second = vi.fn();
    tl.render((await import('./ItemMenu.svelte')).default, { props: { target: { kind: 'todo', id: 'i1' }, x: 100, y: 100, onClose: second } });
    const input = tl.within(document.querySelector<HTMLElement>('[data-item-menu]')!).getByPlaceholderText('说点什么…') as HTMLInputElement;
    await say(input, '再加一斤');
    expect(second).not.toHaveBeenCalled();
    expect(input.value).toBe('再加一斤');
    expect(lastToast(k).text).toBe(T.stillRunning);
    expect(userLines()).toHaveLength(1);
    disconnect();
  });

  it('deleting a slot names its to-do and undoes by putting the slot back', async () => {
    const { k, menu, button } = await openMenu({ kind: 'slot', id: 'i2' });
    expect(tl.within(menu).getByPlaceholderText('说点什么…')).toBeTruthy();
    expect(menu.querySelector('[data-ctx-field]')).toBeNull();
    await tl.fireEvent.click(button('删除'));
    expect(k.S.useSchedule.get().slots).toEqual([]);
    expect(lastToast(k)).toMatchObject({ text: '「买菜」的那一段已删除', icon: 'undo' });
    await pressUndo(k);
    expect(k.S.useSchedule.get().slots.map((s) => s.id)).toEqual(['i2']);
  });

  it('Escape closes the priority list first, then the menu; picking a priority closes the menu', async () => {
    const { k, menu, onClose, button } = await openMenu({ kind: 'todo', id: 'i1' });
    await tl.fireEvent.click(button('优先级 中 —— 点一下改'));
    expect(tl.within(menu).getAllByRole('option')).toHaveLength(3);
    await tl.fireEvent.keyDown(window, { key: 'Escape' });
    expect(tl.within(menu).queryAllByRole('option')).toHaveLength(0);
    expect(onClose).not.toHaveBeenCalled();
    await tl.fireEvent.click(button('优先级 中 —— 点一下改'));
    await tl.fireEvent.click(tl.within(menu).getByRole('option', { name: '高' }));
    expect(k.S.useSchedule.get().todos[0].priority).toBe('high');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a typed date that does not parse shows the old one again', async () => {
    const { menu } = await openMenu({ kind: 'todo', id: 'i1' });
    const date = tl.within(menu).getByLabelText('截止日期') as HTMLInputElement;
    await tl.fireEvent.input(date, { target: { value: '5/3' } });
    await tl.fireEvent.keyDown(date, { key: 'Enter' });
    expect(date.value).toBe('2026/05/06');
    await tl.fireEvent.input(date, { target: { value: '0509' } });
    await tl.fireEvent.blur(date);
    expect(date.value).toBe('2026/05/09');
  });
});

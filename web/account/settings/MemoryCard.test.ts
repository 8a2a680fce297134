import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { MemoryStore } from '../../assistant/memory/store';
import { fakeKv } from '../../shell/store/fakeKv';
import { toasts } from '../../shell/toast/toastStore';
import MemoryCard from './MemoryCard.svelte';

const DAY = 86_400_000;
const ago = (days: number) => new Date(Date.now() - days * DAY).toISOString();

beforeAll(async () => {
  await MemoryStore.hydrate(
    fakeKv({
      memories: [
        { id: 'm1', text: '担心体检结果', createdAt: ago(31), category: 'worry', source: { at: ago(31), kind: 'chat' } },
        { id: 'm2', text: '最近项目压力大', createdAt: ago(10), category: 'worry', source: { at: ago(10), kind: 'observed' } },
        { id: 'm3', text: '女儿叫朵朵', createdAt: ago(40) },
      ],
    }),
  );
});
afterEach(cleanup);

const texts = () => screen.queryAllByTestId('memory-fact').map((r) => r.querySelector('.text')?.textContent ?? r.querySelector('input')?.value);

describe('MemoryCard', () => {
  it('hides a faded worry from the list and the count, and says when the other one fades', () => {
    render(MemoryCard);
    expect(screen.getByTestId('memory-count').textContent).toBe('2 条 · 只存本机');
    expect(texts()).toEqual(['女儿叫朵朵', '最近项目压力大']);
    const worry = screen.getAllByTestId('memory-fact')[1];
    expect(worry.querySelector('.prov')?.textContent).toContain('我观察到的');
    expect(worry.querySelector('.prov')?.textContent).toContain('· 20 天后淡出');
    expect(screen.getAllByTestId('memory-fact')[0].querySelector('.prov')?.textContent).toBe('· 早期记下的,当时没记来源');
  });

  it('adds on Enter and empties the field; a blank line adds nothing', async () => {
    render(MemoryCard);
    const field = screen.getByTestId('memory-add') as HTMLInputElement;
    await fireEvent.input(field, { target: { value: '   ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(MemoryStore.get().facts).toHaveLength(3);
    await fireEvent.input(field, { target: { value: '周三下午不开会' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('');
    expect(MemoryStore.get().facts[0]).toMatchObject({ text: '周三下午不开会', source: { kind: 'manual' } });
    expect(texts()).toContain('周三下午不开会');
    expect(screen.getAllByTestId('memory-fact').find((r) => r.textContent?.includes('周三下午不开会'))?.querySelector('.prov')?.textContent).toBe('刚刚记下');
  });

  it('Escape leaves an edit unsaved, Enter saves it', async () => {
    render(MemoryCard);
    const row = () => screen.getAllByTestId('memory-fact').find((r) => r.textContent?.includes('朵朵') || r.querySelector('input'))!;
    await fireEvent.click(row().querySelector('button[title="编辑"]')!);
    let input = row().querySelector('input')!;
    await fireEvent.input(input, { target: { value: '女儿叫朵朵,六岁' } });
    await fireEvent.keyDown(input, { key: 'Escape' });
    expect(MemoryStore.get().facts.find((f) => f.id === 'm3')?.text).toBe('女儿叫朵朵');
    await fireEvent.click(row().querySelector('button[title="编辑"]')!);
    input = row().querySelector('input')!;
    await fireEvent.input(input, { target: { value: '女儿叫朵朵,六岁' } });
    await fireEvent.keyDown(input, { key: 'Enter' });
    expect(MemoryStore.get().facts.find((f) => f.id === 'm3')?.text).toBe('女儿叫朵朵,六岁');
  });

  it('deletes with a toast whose 撤销 puts the same fact back', async () => {
    render(MemoryCard);
    const row = screen.getAllByTestId('memory-fact').find((r) => r.textContent?.includes('压力'))!;
    await fireEvent.click(row.querySelector('button[title="删除"]')!);
    expect(MemoryStore.get().facts.some((f) => f.id === 'm2')).toBe(false);
    const toast = get(toasts).at(-1)!;
    expect(toast.text).toBe('已删除这条记忆');
    expect(toast.actions[0].label).toBe('撤销');
    toast.actions[0].onAction();
    expect(MemoryStore.get().facts.find((f) => f.id === 'm2')).toMatchObject({ text: '最近项目压力大', source: { kind: 'observed' } });
  });
});

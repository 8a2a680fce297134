import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import { toasts } from '../../shell/toast/toastStore';
import { useChat } from '../chat';
import type { ChatSession } from '../chat/types';
import Dialog from './SessionListDialog.svelte';
import { archivedSessions, groupSessionsByDay, renamedTitle, rowMenuLeft, searchSessions, sessionPreview, sessionTimeLabel } from './sessionList';

// Pinned: 2026-03-10 12:00 in Shanghai.
const NOW = new Date(2026, 2, 10, 12, 0).getTime();
const at = (d: number, h: number, m: number) => new Date(2026, 2, d, h, m).getTime();
const s = (id: string, updatedAt?: number, extra: Partial<ChatSession> = {}): ChatSession => ({ id, title: id, messages: [], updatedAt, ...extra });

describe('groupSessionsByDay', () => {
  it('puts 00:10 today and 23:50 yesterday into their days, newest first, untimed last, hidden ones out', () => {
    const sessions = [s('none'), s('old', at(1, 9, 0)), s('y', at(9, 23, 50)), s('t1', at(10, 0, 10)), s('t2', at(10, 11, 0)), s('arch', at(10, 11, 30), { archived: true }), s('del', at(10, 11, 40), { deletedAt: 'x' })];
    expect(groupSessionsByDay(sessions, NOW).map((g) => [g.label, g.sessions.map((x) => x.id)])).toEqual([
      ['今天', ['t2', 't1']],
      ['昨天', ['y']],
      ['更早', ['old', 'none']],
    ]);
    expect(groupSessionsByDay([s('t', at(10, 1, 0))], NOW).map((g) => g.label)).toEqual(['今天']);
  });
  it.each([
    [at(10, 0, 10), '00:10'],
    [at(9, 23, 50), '昨天 23:50'],
    [at(1, 9, 5), '3月1日'],
    [undefined, ''],
  ])('labels %s as %s', (t, label) => {
    expect(sessionTimeLabel(t, NOW)).toBe(label);
  });
});

describe('session rows', () => {
  it('previews the last non-empty text, or says there is none', () => {
    expect(sessionPreview([{ id: '1', role: 'user', text: ' 第一句 ' }, { id: '2', role: 'assistant', text: '  ' }])).toBe('第一句');
    expect(sessionPreview([{ id: '1', role: 'assistant', text: '', tool: { status: 'done', name: 'item', turnId: 't', batchTotal: 1 } }])).toBe('还没有消息');
  });
  it.each([
    ['字'.repeat(50), '字'.repeat(40)],
    ['  新名字 ', '新名字'],
    ['   ', null],
  ])('renaming to %j gives %j', (input, want) => {
    expect(renamedTitle(input)).toBe(want);
  });
  it('search finds titles, messages and facts, never an archived session', () => {
    const sessions = [s('a', 1, { title: '周末', messages: [{ id: 'm', role: 'user', text: '我的体重是 60 公斤' }] }), s('b', 1, { title: '体重记录', archived: true }), s('c', 1, { title: '开会' })];
    const facts = [{ text: '用户在控制体重' }, { text: '喜欢跑步' }];
    const hit = searchSessions(sessions, facts, ' 体重 ');
    expect(hit.sessions.map((x) => x.id)).toEqual(['a']);
    expect(hit.facts).toEqual([{ text: '用户在控制体重' }]);
    expect(searchSessions(sessions, facts, '').sessions.map((x) => x.id)).toEqual(['a', 'c']);
  });
  it('counts seven archived sessions', () => {
    expect(archivedSessions(Array.from({ length: 7 }, (_, i) => s(`a${i}`, i, { archived: true })))).toHaveLength(7);
  });
  it('keeps the row menu 8 px from the left edge', () => {
    expect(rowMenuLeft(60, true)).toBe(8);
    expect(rowMenuLeft(300, true)).toBe(190);
    expect(rowMenuLeft(2, false)).toBe(8);
  });
});

// The dialog, the chat store and the testing library are loaded with the file, not inside the test:
// compiling them takes seconds, several times that on a busy machine, and would count against the
// test's own time limit.
describe('the phone session list', () => {
  afterEach(() => cleanup());

  it('deleting a session shows one toast, the one whose 撤销 brings it back', async () => {
    await useChat.hydrate(fakeKv({ sessions: [s('a', NOW, { title: '周末安排' }), s('b', NOW, { title: '体检' })] }));
    const view = render(Dialog, { onClose: () => {} });
    await fireEvent.click(view.getByRole('button', { name: '会话「体检」的更多操作' }));
    await fireEvent.click(view.getByRole('button', { name: '删除' }));
    const shown = get(toasts);
    expect(shown).toHaveLength(1);
    expect(useChat.get().sessions.find((x) => x.id === 'b')!.deletedAt).toBeTruthy();
    shown[0].actions[0].onAction();
    expect(useChat.get().sessions.find((x) => x.id === 'b')!.deletedAt).toBeUndefined();
  });
});

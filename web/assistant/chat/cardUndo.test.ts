// A receipt's one undo: pushed receipts join the undo history like a turn's, and a card whose history
// entry was pushed out of the history still undoes, once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const undo = vi.hoisted(() => ({ runUndo: vi.fn((_u: unknown) => true) }));
vi.mock('../cards/undo', () => undo);

const { fakeKv } = await import('../../shell/store/fakeKv');
const H = await import('../../shell/toast/undoHistory');
const S = await import('./store');
const { connectChatSinks, undoToolCard } = await import('./index');
const { pushUiBatch } = await import('./uiBatch');
const { registerCardUndo } = await import('./cardUndo');

const display = (title: string, id: string) => ({ kind: 'todo', action: 'complete', title, undo: { kind: 'todo' as const, id, op: 'patch' as const, patch: { done: false } } });
const cards = () => S.activeSession()!.messages.filter((m) => m.tool);

let disconnect: () => void;
beforeEach(async () => {
  S.resetChatStore();
  await S.hydrate(fakeKv());
  undo.runUndo.mockClear();
  disconnect = connectChatSinks();
});
afterEach(() => disconnect());

describe('receipt undo', () => {
  it('a bulk receipt in the chat is in the undo history: Ctrl+Z undoes its newest card and marks it', async () => {
    expect(pushUiBatch('2 条标成完成了。', [display('交周报', 't1'), display('买菜', 't2')])).toBe(true);
    const latest = H.latestUndoable(0);
    expect(latest).toMatchObject({ label: '买菜', key: 'todo:patch:t2' });
    expect(await H.undoById(latest!.id)).toBe(true);
    expect(undo.runUndo).toHaveBeenCalledWith(display('买菜', 't2').undo);
    expect(cards().map((m) => m.tool!.undone === true)).toEqual([false, true]);
  });

  it('a card whose history entry was pushed out undoes through its own undo, once', async () => {
    const [card] = S.pushUiBatch('1 条标成完成了。', [display('交周报', 't1') as never]);
    registerCardUndo(card.id, card.tool!.display!);
    for (let i = 0; i < H.UNDO_LIMIT; i++) H.registerUndo('别的', () => {});
    const first = undoToolCard(card.id, card.tool!.display);
    const second = undoToolCard(card.id, card.tool!.display);
    expect(await first).toBe(true);
    expect(await second).toBe(false);
    expect(await undoToolCard(card.id, card.tool!.display)).toBe(false);
    expect(undo.runUndo).toHaveBeenCalledTimes(1);
    expect(cards()[0].tool!.undone).toBe(true);
  });
});

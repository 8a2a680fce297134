import { describe, expect, it } from 'vitest';
import {
  batchHeadline,
  batchProgress,
  batchSummary,
  batchUndo,
  cardExpanded,
  cardGroupKey,
  changeOf,
  groupCards,
  hasMoreToShow,
  kindWord,
  needsAttention,
  visibleCards,
  type BatchCard,
} from './batch';

const undo = { kind: 'event' as const, id: 'i1', op: 'remove' as const };
const card = (status: BatchCard['status'], kind?: string, action?: string, extra: Partial<BatchCard> = {}): BatchCard => ({
  status,
  name: extra.name ?? 'item',
  ...(kind || action ? { display: { kind: kind ?? '', action: action ?? '', title: 't' } } : {}),
  ...extra,
});
const done = (kind: string, action: string, extra: Partial<BatchCard> = {}) => card('done', kind, action, extra);
const withDisplay = (c: BatchCard, d: object): BatchCard => ({ ...c, display: { ...c.display!, ...d } });

describe('visibleCards', () => {
  const query = done('event', 'query');
  it.each([
    ['a read card without asked is hidden in a turn that wrote', [query, done('event', 'create')], [1]],
    ['a read card without asked shows in a turn without writes', [query], [0]],
    ['asked true always shows', [withDisplay(query, { asked: true }), done('todo', 'create')], [0, 1]],
    ['asked false never shows', [withDisplay(query, { asked: false })], []],
    ['a failed card counts as a write', [query, card('failed', undefined, undefined, { error: 'x' })], [1]],
    ['running and protocol cards always show, and are no write', [card('running'), card('protocol'), query], [0, 1, 2]],
  ])('%s', (_name, cards, shown) => {
    const visible = visibleCards(cards);
    expect(visible).toEqual(shown.map((i) => cards[i]));
  });

  it('shown read cards stay out of the batch items', () => {
    const asked = withDisplay(done('event', 'search'), { asked: true });
    expect(batchSummary([asked, done('todo', 'create')]).items).toHaveLength(1);
  });
});

describe('batchHeadline', () => {
  it.each<[string, BatchCard[], string]>([
    ['three created events', [done('event', 'create'), done('event', 'create'), done('event', 'create')], '已创建 3 条日程'],
    ['an event and a to-do: no kind word', [done('event', 'create'), done('todo', 'create')], '已创建 2 条'],
    ['two updated to-dos and one stopped', [done('todo', 'update'), done('todo', 'update'), card('interrupted', 'todo', 'update')], '已改 2 条待办 · 1 条没动'],
    ['three protocol failures of the same call', [1, 2, 3].map(() => card('protocol', undefined, undefined, { args: { action: 'create' } })), '同一次调用试了 3 次,都没被接受'],
    ['two different protocol failures', [card('protocol', undefined, undefined, { args: { a: 1 } }), card('protocol', undefined, undefined, { args: { a: 2 } })], '2 次调用没被接受'],
    ['one protocol failure', [card('protocol')], '有一次调用没被接受'],
    ['only failures', [card('failed', undefined, undefined, { error: 'x' }), card('interrupted')], '2 条没动'],
    ['failures and a protocol error', [card('failed', undefined, undefined, { error: 'x' }), card('protocol')], '1 条没动 · 有一次调用没被接受'],
    ['mixed actions', [done('event', 'create'), done('event', 'delete')], '已处理 2 条日程'],
    ['a pair that does not count: no number', [done('goal', 'create')], '已创建目标'],
    ['memory deletes count', [done('memory', 'delete')], '已删除 1 条记忆'],
    ['a reminder card without kind takes its tool name', [card('done', undefined, 'create', { name: 'reminder', display: { kind: '', action: 'create', title: 'x' } })], '已创建 1 条提醒'],
    ['done with a protocol failure', [done('slot', 'create'), card('protocol')], '已创建 1 条时间 · 有一次调用没被接受'],
  ])('%s', (_name, cards, headline) => {
    expect(batchHeadline(cards)).toBe(headline);
  });

  it('while running: the total from batchTotal, and no kind word while cards are missing', () => {
    const cards = [done('event', 'create', { batchTotal: 5 }), done('event', 'create', { batchTotal: 5 }), card('running', 'event', 'create', { batchTotal: 5 })];
    expect(batchHeadline(cards)).toBe('正在处理 5 条…');
    expect(batchProgress(cards)).toBe('2 / 5');
    const all = [done('event', 'create', { batchTotal: 2 }), card('running', 'event', 'create', { batchTotal: 2 })];
    expect(batchHeadline(all)).toBe('正在处理 2 条日程…');
  });

  it('a tool card without display kind takes the kind only for reminder, memory and slot', () => {
    const bare = (name: string): BatchCard => ({ status: 'done', name, display: { kind: '', action: 'create', title: 'x' } });
    expect(kindWord([bare('memory'), bare('memory')])).toBe('记忆');
    expect(kindWord([bare('memory'), bare('item')])).toBe('');
    const noDisplay = (name: string): BatchCard => ({ status: 'running', name });
    expect(kindWord([noDisplay('memory')])).toBe('记忆');
    expect(kindWord([noDisplay('item')])).toBe('');
    expect(kindWord([done('ask', 'create')])).toBe('');
  });
});

describe('batchUndo', () => {
  const receipt = (undone = false, extra: object = {}) => ({ ...withDisplay(done('event', 'create'), { undo, ...extra }), undone });
  it.each<[string, BatchCard[], ReturnType<typeof batchUndo>]>([
    ['every undoable item live', [receipt(), receipt(), receipt()], { kind: 'button', label: '全部撤销' }],
    ['one of three undone', [receipt(true), receipt(), receipt()], { kind: 'button', label: '撤销其余 2 条' }],
    ['all three undone', [receipt(true), receipt(true), receipt(true)], { kind: 'note', text: '已全部撤销' }],
    ['all undone, one never undoable', [receipt(true), receipt(true), done('event', 'create')], { kind: 'note', text: '已撤销 2 条 · 另 1 条撤不回来,要改只能自己来' }],
    ['undoable false counts as not undoable', [receipt(false, { undoable: false })], null],
    ['nothing undoable', [done('event', 'create')], null],
    ['while running', [receipt(), card('running')], null],
  ])('%s', (_name, cards, control) => {
    expect(batchUndo(cards)).toEqual(control);
  });
});

describe('attention, opening and grouping', () => {
  it.each<[string, BatchCard[], boolean]>([
    ['a failure', [card('failed', undefined, undefined, { error: 'x' })], true],
    ['a stop', [card('interrupted')], true],
    ['an info note', [withDisplay(done('todo', 'create'), { notes: [{ tone: 'info', text: '没说截止时间' }] })], true],
    ['alternatives', [withDisplay(done('event', 'create'), { alternatives: { field: 'startAt', why: 'x', options: [] } })], true],
    ['a good note only', [withDisplay(done('event', 'create'), { notes: [{ tone: 'good', text: '那段时间你没别的安排' }] })], false],
    ['plain success', [done('event', 'create')], false],
  ])('needsAttention: %s → %s', (_name, cards, pinned) => {
    expect(needsAttention(cards)).toBe(pinned);
  });

  it.each([
    [{ hasMore: false, choice: true, pinned: true, running: true, laterUserMessage: false }, false],
    [{ hasMore: true, choice: false, pinned: true, running: true, laterUserMessage: false }, false],
    [{ hasMore: true, choice: true, pinned: false, running: false, laterUserMessage: true }, true],
    [{ hasMore: true, pinned: true, running: false, laterUserMessage: true }, true],
    [{ hasMore: true, pinned: false, running: true, laterUserMessage: true }, true],
    [{ hasMore: true, pinned: false, running: false, laterUserMessage: true }, false],
    [{ hasMore: true, pinned: false, running: false, laterUserMessage: false }, true],
  ])('cardExpanded(%j) = %s', (input, open) => {
    expect(cardExpanded(input)).toBe(open);
  });

  it('more to show: a single card with detail, or any batch of several', () => {
    expect(hasMoreToShow([done('event', 'create')])).toBe(false);
    expect(hasMoreToShow([withDisplay(done('event', 'create'), { chips: [] })])).toBe(false);
    expect(hasMoreToShow([withDisplay(done('event', 'create'), { sub: '1 小时' })])).toBe(true);
    expect(hasMoreToShow([done('event', 'create'), done('event', 'create')])).toBe(true);
  });

  it('repeated protocol failures of one call form one group at the first one’s place', () => {
    const p = (args?: object) => card('protocol', undefined, undefined, { name: 'slot', args });
    const fail = (error: string) => card('failed', undefined, undefined, { error });
    const cards = [p({ a: 1 }), done('event', 'create'), p({ a: 1 }), fail(' 没找到 '), p(), fail('没找到'), p({ a: 1 })];
    expect(cardGroupKey(cards[0])).toBe('proto:slot:{"a":1}');
    expect(cardGroupKey(cards[4])).toBe('proto:slot:?');
    expect(cardGroupKey(cards[3])).toBe('fail:没找到');
    expect(cardGroupKey(done('event', 'create'))).toBeNull();
    expect(groupCards(cards).map((g) => g.cards.map((c) => cards.indexOf(c)))).toEqual([[0, 2, 6], [1], [3, 5], [4]]);
  });

  it.each<[BatchCard, object]>([
    [withDisplay(done('event', 'update'), { changes: [{ field: '开始时间', from: '15:00', to: '16:00' }], time: 'x' }), { from: '15:00', to: '16:00' }],
    [done('todo', 'complete'), { to: '已完成' }],
    [withDisplay(done('event', 'create'), { time: '9月5日 周六 15:00' }), { to: '9月5日 周六 15:00' }],
    [done('event', 'create'), { to: '' }],
    [card('failed'), { to: '' }],
  ])('changeOf(%j)', (c, change) => {
    expect(changeOf(c)).toEqual(change);
  });
});

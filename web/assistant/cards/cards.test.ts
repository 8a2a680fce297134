// The tool cards as the chat shows them: batch headlines, rows and footers, which cards show and
// open, the receipt shapes and notices, the argument list, and one undo shared with the history.
import { get } from 'svelte/store';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadStore, settle, type Kit } from '../../planner/store/testKit';
import { fixedClockQuietConsole } from '../../testClock';
import type { ChatMessage, ToolCard } from '../chat/types';
import type { ToolDisplay } from '../tools/framework';

vi.mock('../runner', () => ({
  CLOUD_CONFIGURED: false,
  gateCorpus: () => [],
  gateIdentifiers: () => [],
  localModelReady: () => false,
  abortChatTurn: () => {},
  runChatTurn: async () => {},
}));

fixedClockQuietConsole(Date.parse('2026-05-03T08:00:00+08:00'));
const WAIT = { timeout: 10_000 };

let tl: typeof import('@testing-library/svelte');
afterEach(() => tl?.cleanup());

// The first load of the module graph is the slow part on a busy machine (most of a minute when
// every worker transforms at once): it happens once here, under its own budget, so each test's
// time-out covers only its own work.
beforeAll(async () => {
  await Promise.all([
    import('../../planner/store'),
    import('../../shell/toast/toastStore'),
    import('../../shell/toast/undoHistory'),
    import('../chat'),
    import('../../shell/prefs'),
    import('@testing-library/svelte'),
    import('./ToolBatch.svelte'),
    import('./ToolCard.svelte'),
  ]);
});

const ev = (id: string, title = '会' + id): Record<string, unknown> => ({ id, title, startAt: '2026-05-04T07:00:00.000Z', remindBeforeMin: 10, repeat: 'none', activity: [] });
const created = (id: string, extra: Partial<ToolDisplay> = {}): ToolDisplay => ({
  kind: 'event',
  action: 'create',
  title: '会' + id,
  time: '05-04 15:00',
  undo: { kind: 'event', id, op: 'remove' },
  ...extra,
});
const card = (c: Partial<ToolCard>): ToolCard => ({ status: 'done', name: 'item', turnId: 'r1', batchTotal: 0, ...c });
const msg = (id: string, tool: Partial<ToolCard>): ChatMessage => ({ id, role: 'assistant', text: '', tool: card(tool) });

interface Setup {
  k: Kit;
  chat: typeof import('../chat');
  view: ReturnType<typeof import('@testing-library/svelte').within>;
  messages: () => ChatMessage[];
}

/** Fresh stores holding `events` and one session with `messages`; renders the component over them. */
async function setup(
  component: 'ToolBatch' | 'ToolCard',
  messages: ChatMessage[],
  opts: { events?: string[]; laterUser?: boolean; devVerbose?: boolean; open?: boolean; onToggle?: (o: boolean) => void; raw?: boolean } = {},
): Promise<Setup> {
  const k = await loadStore({ events: (opts.events ?? []).map((id) => ev(id)) });
  const chat = await import('../chat');
  const { fakeKv } = await import('../../shell/store/fakeKv');
  await chat.useChat.hydrate(fakeKv({ sessions: [{ id: 's1', title: '对话', messages }] }));
  if (opts.devVerbose) {
    const { AppStore } = await import('../../shell/prefs');
    AppStore.setPrefs({ devVerbose: true }).catch(() => {});
  }
  tl = await import('@testing-library/svelte');
  const current = () => get(chat.useChat.active)!.messages;
  if (component === 'ToolBatch') {
    const { default: ToolBatch } = await import('./ToolBatch.svelte');
    tl.render(ToolBatch, { messages: current(), laterUser: opts.laterUser ?? false });
  } else {
    const { default: Card } = await import('./ToolCard.svelte');
    // A running card would be read back as interrupted: render it as given.
    const m = opts.raw ? messages[0] : current()[0];
    tl.render(Card, { data: m.tool!, messageId: m.id, open: opts.open, onToggle: opts.onToggle });
  }
  return { k, chat, view: tl.within(document.body), messages: current };
}

const text = (v: Setup['view'], id: string) => v.getByTestId(id).textContent?.replace(/\s+/g, ' ').trim();
const texts = (v: Setup['view'], id: string) => v.queryAllByTestId(id).map((e: HTMLElement) => e.textContent?.replace(/\s+/g, ' ').trim());
const toastTexts = (k: Kit) => get(k.toasts.toasts).map((t) => t.text);

describe('batch card', () => {
  it('three creates and a protocol error: headline, rows, and a footer that follows the undos', async () => {
    const s = await setup(
      'ToolBatch',
      [
        msg('m1', { display: created('e1') }),
        msg('m2', { display: created('e2') }),
        msg('m3', { display: created('e3') }),
        msg('m4', { status: 'protocol', error: 'Validation failed', args: { action: 'create' } }),
      ],
      { events: ['e1', 'e2', 'e3'] },
    );
    const v = s.view;
    expect(text(v, 'batch-headline')).toBe('已创建 3 条日程 · 有一次调用没被接受');
    expect(texts(v, 'batch-row-label')).toEqual(['已创建日程 · 会e1', '已创建日程 · 会e2', '已创建日程 · 会e3', '这次调用没被接受']);
    expect(text(v, 'batch-undo-all')).toBe('全部撤销');

    await tl.fireEvent.click(v.getAllByTestId('batch-row-undo')[1]);
    expect(text(v, 'batch-undo-all')).toBe('撤销其余 2 条');
    await vi.waitFor(() => expect(s.k.S.useSchedule.get().events.map((e) => e.id)).toEqual(['e1', 'e3']), WAIT);
    expect(s.messages()[1].tool!.undone).toBe(true);

    await tl.fireEvent.click(v.getByTestId('batch-undo-all'));
    await vi.waitFor(() => expect(s.k.S.useSchedule.get().events).toEqual([]), WAIT);
    expect(text(v, 'batch-undo-note')).toBe('已全部撤销');
    expect(v.queryAllByTestId('batch-row-undo')).toHaveLength(0);
    expect(toastTexts(s.k)).toEqual(['已撤销创建', '已撤销创建', '已撤销创建']);
    expect(s.messages().slice(0, 3).every((m) => m.tool!.undone)).toBe(true);
  });

  it.each<[string, boolean | undefined, string[]]>([
    ['not asked: hidden', false, []],
    ['asked: shown first as a list', true, ['tool-list']],
    // Unsaid in a turn that wrote: hidden.
    ['unsaid with a write: hidden', undefined, []],
  ])('a query beside a create, %s', async (_n, asked, shown) => {
    const query: ToolDisplay = { kind: 'event', action: 'query', title: '明天', items: [], ...(asked === undefined ? {} : { asked }) };
    const s = await setup('ToolBatch', [msg('q', { display: query }), msg('c', { display: created('e1', { sub: '和周会挨着' }) })], { events: ['e1'] });
    const lists = s.view.queryAllByTestId('tool-list');
    expect(lists.map(() => 'tool-list')).toEqual(shown);
    const cards = s.view.getAllByTestId('tool-card');
    if (asked) expect(cards[0].contains(lists[0])).toBe(true);
    // The create alone is shown as its own card, not as a batch box.
    expect(s.view.queryByTestId('tool-batch-box')).toBeNull();
    expect(s.view.getAllByTestId('tool-receipt')).toHaveLength(1);
  });

  it('a lone create with an overlap note is pinned open, even after the user wrote on', async () => {
    const d = created('e1', { notes: [{ tone: 'info', text: '和 15:00 的周会重叠' }] });
    const s = await setup('ToolBatch', [msg('m1', { display: d })], { events: ['e1'], laterUser: true });
    expect(s.view.getByTestId('tool-receipt').dataset.shape).toBe('full');
    expect(text(s.view, 'tool-note-impact')).toBe('和 15:00 的周会重叠');
  });

  it('an older lone create with a sub folds to its slim row once the user wrote on; a toggle is stored', async () => {
    const s = await setup('ToolBatch', [msg('m1', { display: created('e1', { sub: '每周一' }) })], { events: ['e1'], laterUser: true });
    expect(s.view.getByTestId('tool-receipt').dataset.shape).toBe('slim');
    await tl.fireEvent.click(s.view.getByTitle('展开'));
    expect(s.messages()[0].tool!.open).toBe(true);
  });

  it('two protocol errors of one call form one row and read as one call tried twice', async () => {
    const p = { status: 'protocol' as const, args: { action: 'create', title: 'x' } };
    const s = await setup('ToolBatch', [msg('p1', p), msg('p2', p), msg('c', { display: created('e1') })], { events: ['e1'] });
    expect(text(s.view, 'batch-headline')).toBe('已创建 1 条日程 · 同一次调用试了 2 次,都没被接受');
    expect(texts(s.view, 'batch-row-label')).toEqual(['同一次调用试了 2 次,都没被接受', '已创建日程 · 会e1']);
  });

  it('failures pin the box open in warn colours even after the user wrote on, with the error on the row', async () => {
    const s = await setup('ToolBatch', [msg('f', { status: 'failed', error: ' 存不进去 ' }), msg('c', { display: created('e1') }), msg('i', { status: 'interrupted' })], {
      events: ['e1'],
      laterUser: true,
    });
    const box = s.view.getByTestId('tool-batch-box');
    expect(box.dataset.attention).toBe('true');
    expect(text(s.view, 'batch-headline')).toBe('已创建 1 条日程 · 2 条没动');
    expect(texts(s.view, 'batch-row-label')).toEqual(['有一条没记上', '已创建日程 · 会e1', '这条没动']);
    expect(box.textContent).toContain('存不进去');
  });

  it('a clean batch of older creates folds away once the user wrote on, and opens on its head', async () => {
    const s = await setup('ToolBatch', [msg('m1', { display: created('e1') }), msg('m2', { display: created('e2') })], { events: ['e1', 'e2'], laterUser: true });
    const head = s.view.getByRole('button', { expanded: false });
    expect(s.view.queryAllByTestId('batch-row')).toHaveLength(0);
    await tl.fireEvent.click(head);
    expect(s.messages()[0].tool!.open).toBe(true);
  });
});

describe('receipt card', () => {
  it('a receipt with only a title and an undo stays slim without an expand button', async () => {
    const s = await setup('ToolCard', [msg('m1', { display: { kind: 'event', action: 'create', title: '开会', undo: { kind: 'event', id: 'e1', op: 'remove' } } })], {
      events: ['e1'],
      onToggle: () => {},
    });
    expect(s.view.getByTestId('tool-receipt').dataset.shape).toBe('slim');
    expect(s.view.queryByTitle('展开')).toBeNull();
    expect(text(s.view, 'tool-undo')).toBe('撤销');
  });

  it('a full receipt lists its changes, chips and provenance; a delete is struck through', async () => {
    const d: ToolDisplay = {
      kind: 'event',
      action: 'update',
      title: '周会',
      changes: [{ field: '时间', from: '15:00', to: '16:00' }],
      chips: [{ icon: 'bell', text: '提前 10 分钟' }, { icon: 'repeat', text: '每周', quiet: true }],
      dueFrom: 'unverified',
      priorityFrom: 'unverified',
    };
    const s = await setup('ToolCard', [msg('m1', { display: d, at: '2026-05-03T08:00:00+08:00' })]);
    const r = s.view.getByTestId('tool-receipt');
    expect(r.dataset.shape).toBe('full');
    expect(r.textContent).toContain('已更新日程');
    expect(r.textContent).toContain('改了 1 处');
    expect(r.textContent).toContain('2026-05-03T08:00:00+08:00');
    expect(r.textContent).toContain('没动');
    expect(texts(s.view, 'provenance-mark')).toEqual(['时间:没核过 —— 没有你的原话可对', '优先级:没核过 —— 这一轮没听见你说']);
    expect(s.view.queryByTestId('tool-undo')).toBeNull();
  });

  it('shows the zone hint for a start written at +09:00, and none for an all-day item', async () => {
    const d = created('e1', { sub: '早上' });
    const s = await setup('ToolCard', [msg('m1', { display: d, args: { startAt: '2026-08-25T15:00:00+09:00' } })], { events: ['e1'] });
    expect(text(s.view, 'tz-hint')).toBe('原文按 UTC+9:8月25日 15:00');
    tl.cleanup();
    const s2 = await setup('ToolCard', [msg('m1', { display: d, args: { startAt: '2026-08-25T15:00:00+09:00', allDay: true } })], { events: ['e1'] });
    expect(s2.view.queryByTestId('tz-hint')).toBeNull();
  });

  it.each<[string, Partial<ToolCard>, boolean, string[]]>([
    ['protocol without a user line', { status: 'protocol', error: ' bad args ' }, false, ['这次调用没被接受(item)——你的数据没有变化', '给出的条件没对上,这一次没有执行。']],
    ['protocol with the developer reason', { status: 'protocol', error: ' bad args ', errorForUser: ' 时间没对上 ' }, true, ['时间没对上', 'bad args']],
    ['failed without text', { status: 'failed' }, false, ['这条没做成', '· 出错了,再说一次试试']],
    ['interrupted', { status: 'interrupted' }, false, ['这一轮停了,这条没有写进去']],
    ['running a reminder', { status: 'running', name: 'reminder' }, false, ['正在设置提醒…']],
  ])('%s', async (_n, tool, devVerbose, parts) => {
    const s = await setup('ToolCard', [msg('m1', tool)], { devVerbose, raw: tool.status === 'running' });
    await settle();
    const content = s.view.getByTestId('tool-card').textContent!;
    for (const p of parts) expect(content).toContain(p);
    expect(!!s.view.queryByTestId('protocol-reason')).toBe(devVerbose);
  });

  it('a list card hides a note that only counts its rows and strikes done rows', async () => {
    const d: ToolDisplay = { kind: 'todo', action: 'query', title: '今天', items: [{ id: 'a', title: '交周报', time: '15:00', done: true }, { id: 'b', title: '买菜' }], note: '共 2 条' };
    const s = await setup('ToolCard', [msg('m1', { display: d })]);
    expect(s.view.getByTestId('tool-list').textContent).toContain('交周报');
    expect(s.view.queryByTestId('tool-note')).toBeNull();
    expect(s.view.getByText('交周报').closest('li')!.className).toContain('done');
  });

  it('an argument list: closed by default, counts, and cuts a 300-character value at 120', async () => {
    const s = await setup('ToolCard', [msg('m1', { status: 'failed', args: { title: 'x'.repeat(300), note: '' } })]);
    expect(text(s.view, 'tool-args-summary')).toBe('· 参数 2 项');
    expect(s.view.queryByTestId('arg-clipped')).toBeNull();
    await tl.fireEvent.click(s.view.getByTestId('tool-args'));
    const clipped = s.view.getByTestId('arg-clipped');
    expect(clipped.parentElement!.textContent).toBe('x'.repeat(120) + '…(截断)');
    expect(clipped.parentElement!.title).toBe('x'.repeat(120) + '…(太长,已截断)');
  });

  it('the card undo is the history entry: Ctrl+Z afterwards finds nothing left to undo', async () => {
    const s = await setup('ToolCard', [msg('m1', { display: created('e1') })], { events: ['e1'] });
    const { registerCardUndo } = await import('../chat/cardUndo');
    registerCardUndo('m1', created('e1'));
    await tl.fireEvent.click(s.view.getByTestId('tool-undo'));
    await vi.waitFor(() => expect(toastTexts(s.k)).toEqual(['已撤销创建']), WAIT);
    expect(text(s.view, 'tool-undo')).toBe('已撤销');
    expect((s.view.getByTestId('tool-undo') as HTMLButtonElement).disabled).toBe(true);
    expect(s.k.undo.latestUndoable(null)).toBeNull();
    expect(toastTexts(s.k)).toEqual(['已撤销创建']);
    expect(s.messages()[0].tool!.undone).toBe(true);
  });

  it('an undo that cannot run leaves the card and its history entry as they were, to be tried again', async () => {
    const remembered: ToolDisplay = { kind: 'memory', action: 'create', title: '不吃香菜', undo: { kind: 'memory', id: 'f1', op: 'remove' } };
    const s = await setup('ToolCard', [msg('m1', { name: 'memory', display: remembered })]);
    const { registerCardUndo } = await import('../chat/cardUndo');
    const { setMemorySource } = await import('../ports/memorySource');
    setMemorySource(null);
    registerCardUndo('m1', remembered);
    await tl.fireEvent.click(s.view.getByTestId('tool-undo'));
    await vi.waitFor(() => expect(toastTexts(s.k)).toEqual(['这条撤不了:记忆库还没接上']), WAIT);
    expect(s.messages()[0].tool!.undone).toBeFalsy();
    expect((s.view.getByTestId('tool-undo') as HTMLButtonElement).disabled).toBe(false);
    expect(s.k.undo.latestUndoable(0)).not.toBeNull();

    const removed: string[] = [];
    const facts = [{ id: 'f1', text: '不吃香菜', createdAt: '2026-05-01T00:00:00.000Z' }];
    setMemorySource({ facts: () => facts, remove: (id: string) => void (removed.push(id), facts.splice(0, facts.length, ...facts.filter((f) => f.id !== id))) } as never);
    await tl.fireEvent.click(s.view.getByTestId('tool-undo'));
    await vi.waitFor(() => expect(removed).toEqual(['f1']), WAIT);
    expect(s.messages()[0].tool!.undone).toBe(true);
    expect(text(s.view, 'tool-undo')).toBe('已撤销');
    setMemorySource(null);
  });

  it('picking the second time option moves the event and says so; the box goes', async () => {
    const d = created('e1', {
      alternatives: { field: 'startAt', why: '3 点是下午还是凌晨?', options: [{ label: '下午 3 点', startAt: '2026-05-04T07:00:00.000Z' }, { label: '凌晨 3 点', startAt: '2026-05-03T19:00:00.000Z', endAt: '2026-05-03T20:00:00.000Z' }] },
    });
    const s = await setup('ToolCard', [msg('m1', { display: d })], { events: ['e1'] });
    await tl.fireEvent.click(s.view.getByRole('button', { name: '凌晨 3 点' }));
    await settle();
    expect(s.k.S.useSchedule.get().events[0]).toMatchObject({ startAt: '2026-05-03T19:00:00.000Z', endAt: '2026-05-03T20:00:00.000Z' });
    expect(toastTexts(s.k)).toContain('改到 凌晨 3 点 了');
    expect(s.view.queryByRole('button', { name: '下午 3 点' })).toBeNull();
  });
});

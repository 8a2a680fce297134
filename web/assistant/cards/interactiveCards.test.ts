// The confirmation, question, capture and brief cards over the chat and schedule stores.
import { get } from 'svelte/store';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ItemDraft } from '../../planner/draft';
import { loadStore, settle, type Kit } from '../../planner/store/testKit';
import { fixedClockQuietConsole } from '../../testClock';
import type { AskCard as AskRecord, ChatMessage } from '../chat/types';

vi.mock('../runner', () => ({
  CLOUD_CONFIGURED: false,
  gateCorpus: () => [],
  gateIdentifiers: () => [],
  localModelReady: () => false,
  abortChatTurn: () => {},
  runChatTurn: async () => {},
}));

fixedClockQuietConsole(Date.parse('2026-05-03T08:00:00+08:00'));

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
    import('./DraftCard.svelte'),
    import('./AskCard.svelte'),
    import('./CaptureCard.svelte'),
    import('./BriefCard.svelte'),
  ]);
});

type Name = 'DraftCard' | 'AskCard' | 'CaptureCard' | 'BriefCard';

async function setup(name: Name, message: ChatMessage, initial: Record<string, unknown> = {}, props: Record<string, unknown> = {}, raw = false) {
  const k = await loadStore(initial);
  const chat = await import('../chat');
  const { fakeKv } = await import('../../shell/store/fakeKv');
  await chat.useChat.hydrate(fakeKv({ sessions: [{ id: 's1', title: '对话', messages: [message] }] }));
  tl = await import('@testing-library/svelte');
  const { default: Card } = await import(`./${name}.svelte`);
  // A pending question would be read back as interrupted (its turn is gone): render it as given.
  const m = raw ? message : get(chat.useChat.active)!.messages[0];
  const view = tl.render(Card, { message: m, ...props });
  const rerender = () => view.rerender({ message: get(chat.useChat.active)!.messages[0], ...props });
  return { k, chat, view: tl.within(document.body), rerender, stored: () => get(chat.useChat.active)!.messages[0] };
}
const toastTexts = (k: Kit) => get(k.toasts.toasts).map((t) => t.text);

const draftMsg = (draft: ItemDraft, extra: Partial<ChatMessage> = {}): ChatMessage => ({ id: 'm1', role: 'assistant', text: '', draft, draftState: 'pending', ...extra });

describe('draft card', () => {
  it('confirms an event unchanged but for the 20:00 default; it lands in the schedule and the card shows it taken', async () => {
    const s = await setup('DraftCard', draftMsg({ kind: 'event', title: '聚餐' }));
    expect(s.view.getByText('新建日程')).toBeTruthy();
    expect(s.view.getByText('待确认')).toBeTruthy();
    await tl.fireEvent.click(s.view.getByRole('button', { name: '确认创建' }));
    await settle();
    expect(s.k.S.useSchedule.get().events).toEqual([expect.objectContaining({ title: '聚餐', startAt: '2026-05-03T12:00:00.000Z' })]);
    await s.rerender();
    expect(s.view.getByTestId('draft-card').dataset.state).toBe('accepted');
    expect(s.view.getByText('已采纳')).toBeTruthy();
  });

  it('an ambiguous start opens the form with both time inputs highlighted and the badge', async () => {
    const s = await setup('DraftCard', draftMsg({ kind: 'event', title: '开会', startAt: '2026-05-04T03:00:00+08:00', ambiguous: ['startAt'] }));
    expect(s.view.getByTestId('draft-ambiguous').textContent).toBe('请确认高亮字段');
    const date = s.view.getByLabelText('日期');
    const time = s.view.getByLabelText('时刻');
    expect(date.className).toContain('warn');
    expect(time.className).toContain('warn');
    expect(s.view.queryByRole('button', { name: '修改' })).toBeNull();
  });

  it('Enter in the title confirms the edits; Enter on a button presses only that button; Escape cancels', async () => {
    const s = await setup('DraftCard', draftMsg({ kind: 'todo', title: '交周报' }));
    const decide = vi.spyOn(s.chat.useChat, 'decideDraft').mockResolvedValue();
    await tl.fireEvent.click(s.view.getByRole('button', { name: '修改' }));
    const title = s.view.getByDisplayValue('交周报');
    await tl.fireEvent.input(title, { target: { value: '交月报' } });
    await tl.fireEvent.keyDown(title, { key: 'Enter' });
    expect(decide).toHaveBeenLastCalledWith('m1', true, expect.objectContaining({ kind: 'todo', title: '交月报', priority: 'mid' }));
    decide.mockClear();
    await tl.fireEvent.keyDown(s.view.getByRole('button', { name: '取消' }), { key: 'Enter' });
    expect(decide).not.toHaveBeenCalled();
    await tl.fireEvent.keyDown(title, { key: 'Escape' });
    expect(decide).toHaveBeenCalledWith('m1', false);
    // Composing Enter is the input method's.
    decide.mockClear();
    await tl.fireEvent.keyDown(title, { key: 'Enter', isComposing: true });
    expect(decide).not.toHaveBeenCalled();
  });

  it('arrows move between the fields and buttons of the card, wrapping', async () => {
    const s = await setup('DraftCard', draftMsg({ kind: 'todo', title: '交周报', ambiguous: ['dueAt'] }));
    const title = s.view.getByDisplayValue('交周报');
    title.focus();
    await tl.fireEvent.keyDown(title, { key: 'ArrowUp' });
    expect(document.activeElement?.textContent).toContain('取消');
    await tl.fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(title);
  });

  it.each<[string, Partial<ChatMessage>, string[]]>([
    ['pending memory pill', {}, ['Mivo 想记住:', '「不吃香菜」', '记住', '不用']],
    ['interrupted', { draftState: 'interrupted' }, ['没有执行 · 这轮中断了', '重新说一次']],
    ['dismissed', { draftState: 'dismissed' }, ['已忽略']],
  ])('%s', async (_n, extra, parts) => {
    const onResay = vi.fn();
    const s = await setup('DraftCard', draftMsg({ kind: 'memory', title: '不吃香菜' }, extra), {}, { onResay });
    const text = s.view.getByTestId('draft-card').textContent!;
    for (const p of parts) expect(text).toContain(p);
    if (extra.draftState === 'interrupted') {
      await tl.fireEvent.click(s.view.getByRole('button', { name: '重新说一次' }));
      expect(onResay).toHaveBeenCalled();
    }
  });
});

const askMsg = (ask: Partial<AskRecord>): ChatMessage => ({
  id: 'm1',
  role: 'assistant',
  text: '',
  ask: { id: 'ask1', question: '几点提醒你?', options: [{ label: '9 点', description: '上班前' }, { label: '12 点', description: '' }, { label: '18 点', description: '' }], multi: false, state: 'pending', ...ask },
});

describe('ask card', () => {
  it('single choice answers on the first click; 都不选 skips', async () => {
    const s = await setup('AskCard', askMsg({}), {}, {}, true);
    const answer = vi.spyOn(s.chat.useChat, 'answerAsk').mockImplementation(() => {});
    await tl.fireEvent.click(s.view.getByRole('button', { name: /12 点/ }));
    expect(answer).toHaveBeenCalledWith('m1', ['12 点']);
    await tl.fireEvent.click(s.view.getByRole('button', { name: '都不选' }));
    expect(answer).toHaveBeenLastCalledWith('m1', []);
  });

  it('multiple choice cannot confirm an empty pick and answers in the options order', async () => {
    const s = await setup('AskCard', askMsg({ multi: true }), {}, {}, true);
    const answer = vi.spyOn(s.chat.useChat, 'answerAsk').mockImplementation(() => {});
    const ok = s.view.getByRole('button', { name: '确定' }) as HTMLButtonElement;
    expect(ok.disabled).toBe(true);
    await tl.fireEvent.click(s.view.getByRole('button', { name: /18 点/ }));
    await tl.fireEvent.click(s.view.getByRole('button', { name: /9 点/ }));
    expect(answer).not.toHaveBeenCalled();
    await tl.fireEvent.click(s.view.getByRole('button', { name: '确定(2)' }));
    expect(answer).toHaveBeenCalledWith('m1', ['9 点', '18 点']);
  });

  it.each<[string, Partial<AskRecord>, string, boolean]>([
    ['answered shows the pick, disabled', { state: 'answered', picked: ['9 点'] }, '', true],
    ['skipped', { state: 'skipped', picked: [] }, '你没有选', false],
    ['interrupted', { state: 'interrupted' }, '这轮中断了,这条没有执行', false],
  ])('%s', async (_n, ask, line, firstPicked) => {
    const s = await setup('AskCard', askMsg(ask));
    const first = s.view.getByRole('button', { name: /9 点/ }) as HTMLButtonElement;
    expect(first.disabled).toBe(true);
    expect(first.getAttribute('aria-pressed')).toBe(String(firstPicked));
    expect(s.view.queryByRole('button', { name: '都不选' })).toBeNull();
    if (line) expect(s.view.getByTestId('ask-card').textContent).toContain(line);
  });
});

describe('capture card', () => {
  const cap = (ambiguous: boolean): ChatMessage => ({ id: 'm1', role: 'assistant', text: '', offlineForm: { title: '开会', startAt: '2026-05-04T15:00:00+08:00', ambiguous } });

  it('a guessed time says so; saved as 提醒 it becomes an event of one hour and the card locks', async () => {
    const onDone = vi.fn();
    const s = await setup('CaptureCard', cap(true), {}, { onDone });
    const card = s.view.getByTestId('capture-card');
    expect(card.textContent).toContain('「5月4日」认得,几点是猜的');
    expect(card.textContent).toContain('· 猜的');
    await tl.fireEvent.click(s.view.getByRole('radio', { name: '提醒' }));
    await tl.fireEvent.click(s.view.getByRole('button', { name: '保存' }));
    await settle();
    const [e] = s.k.S.useSchedule.get().events;
    expect(e).toMatchObject({ title: '开会', startAt: '2026-05-04T07:00:00.000Z', endAt: '2026-05-04T08:00:00.000Z', source: { kind: 'chat', text: '开会' } });
    expect(onDone).toHaveBeenCalledWith(e.id);
    expect(toastTexts(s.k)).toContain('已存下「开会」');
    expect((s.view.getByRole('button', { name: '已保存' }) as HTMLButtonElement).disabled).toBe(true);
    expect((s.view.getByRole('radio', { name: '待办' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('a saved card drawn anew stays saved, so its item cannot be saved a second time', async () => {
    const s = await setup('CaptureCard', cap(false));
    await tl.fireEvent.click(s.view.getByRole('button', { name: '保存' }));
    await settle();
    tl.cleanup();
    const { default: Card } = await import('./CaptureCard.svelte');
    tl.render(Card, { message: s.stored() });
    const button = s.view.getByRole('button', { name: '已保存' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await tl.fireEvent.click(button);
    await settle();
    expect(s.k.S.useSchedule.get().events.map((e) => e.title)).toEqual(['开会']);
    expect(s.stored().offlineForm?.savedId).toBe(s.k.S.useSchedule.get().events[0].id);
  });

  it('a known time reads back in full; a to-do with a blank title is due then, as 未命名', async () => {
    const s = await setup('CaptureCard', cap(false));
    expect(s.view.getByTestId('capture-card').textContent).toContain('「5月4日 15:00」认得,是日程还是待办得你点一下。');
    await tl.fireEvent.click(s.view.getByRole('radio', { name: '待办' }));
    await tl.fireEvent.input(s.view.getByDisplayValue('开会'), { target: { value: '  ' } });
    await tl.fireEvent.click(s.view.getByRole('button', { name: '保存' }));
    await settle();
    expect(s.k.S.useSchedule.get().todos[0]).toMatchObject({ title: '未命名', dueAt: '2026-05-04T07:00:00.000Z' });
  });
});

describe('capture card of the offline chat, saved as the user would', () => {
  async function captured(text: string) {
    const k = await loadStore({ events: [], todos: [] });
    const chat = await import('../chat');
    const { fakeKv } = await import('../../shell/store/fakeKv');
    const { AppStore } = await import('../../shell/prefs/appStore');
    await chat.useChat.hydrate(fakeKv());
    AppStore.setOffline(true);
    await chat.useChat.send(text);
    tl = await import('@testing-library/svelte');
    const { default: Card } = await import('./CaptureCard.svelte');
    tl.render(Card, { message: get(chat.useChat.active)!.messages.at(-1)! });
    const view = tl.within(document.body);
    const save = async () => {
      await tl.fireEvent.click(view.getByRole('button', { name: '保存' }));
      await settle();
      return (k.repo.data.get('events') as Array<Record<string, unknown>>)[0];
    };
    return { view, save };
  }
  const shown = (view: ReturnType<typeof tl.within>, field: string) => {
    const select = document.querySelector<HTMLSelectElement>(`[data-field="${field}"]`)!;
    return select.selectedOptions[0].textContent;
  };

  it.each([
    ['提醒我十分钟后喝水', '准时', '不重复', { title: '喝水', remindBeforeMin: 0, repeat: 'none', startAt: '2026-05-03T00:10:00.000Z' }],
    ['每天晚上九点吃药', '提前 15 分钟', '每天', { title: '吃药', remindBeforeMin: 15, repeat: 'daily' }],
    ['每周五下午四点交周报', '提前 15 分钟', '每周', { title: '交周报', repeat: 'weekly', startAt: '2026-05-08T08:00:00.000Z' }],
    ['帮我安排后天上午十点去银行', '提前 15 分钟', '不重复', { title: '去银行', startAt: '2026-05-05T02:00:00.000Z' }],
  ])('%s shows lead %s and repeat %s, and is stored so', async (text, lead, repeat, stored) => {
    const c = await captured(text);
    expect([shown(c.view, 'remind'), shown(c.view, 'repeat')]).toEqual([lead, repeat]);
    expect(await c.save()).toMatchObject(stored);
  });

  it('the lead and the repeat changed on the card are what is stored', async () => {
    const c = await captured('每天晚上九点吃药');
    await tl.fireEvent.change(document.querySelector('[data-field="remind"]')!, { target: { value: '30' } });
    await tl.fireEvent.change(document.querySelector('[data-field="repeat"]')!, { target: { value: 'weekdays' } });
    expect(await c.save()).toMatchObject({ title: '吃药', remindBeforeMin: 30, repeat: 'weekdays' });
  });
});

describe('brief cards', () => {
  // Stamped as the chat store stamps a pushed brief.
  const day = (iso: string) => new Date(iso + 'T12:00:00+08:00').toDateString();
  const brief = (kind: 'morning' | 'review', briefDay = day('2026-05-03')): ChatMessage => ({ id: 'b1', role: 'assistant', text: '', brief: { kind, time: kind === 'morning' ? '07:30' : '22:30' }, briefDay });

  it('a morning without events is calm and draws no strip; the button opens the calendar', async () => {
    const s = await setup('BriefCard', brief('morning'), { todos: [{ id: 't1', title: 'x', priority: 'mid', done: false, activity: [], dueAt: '2026-05-02T10:00:00+08:00' }] });
    const card = s.view.getByTestId('brief-card');
    expect(card.textContent).toContain('早上好,你好。今天 0 件事,另有待办 1 条:');
    expect(card.textContent).toContain('今天没有安排,轻松一点。');
    expect(card.textContent).toContain('1 条逾期');
    expect(s.view.queryByTestId('day-strip')).toBeNull();
    const { AppStore } = await import('../../shell/prefs');
    await tl.fireEvent.click(s.view.getByRole('button', { name: '查看日程' }));
    expect(AppStore.get()).toMatchObject({ view: 'today', pane: 'cal' });
  });

  it('a morning with events lists them over the strip', async () => {
    const e = (id: string, h: number) => ({ id, title: '会' + id, startAt: `2026-05-03T${String(h).padStart(2, '0')}:00:00+08:00`, remindBeforeMin: 0, repeat: 'none', activity: [], location: id === 'a' ? '3 楼' : undefined });
    const s = await setup('BriefCard', brief('morning'), { events: [e('a', 9), e('b', 10), e('c', 11), e('d', 13), e('f', 14)] });
    expect(s.view.getByTestId('day-strip').querySelectorAll('.block')).toHaveLength(5);
    expect(s.view.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['09:00会a3 楼', '10:00会b', '11:00会c', '13:00会d']);
  });

  it('the review with no to-dos reads 0/0; one postponed 3 times is badged and asked about; 删了吧 deletes with an undo', async () => {
    const p = Array.from({ length: 3 }, () => ({ at: '2026-05-01T00:00:00Z', from: '', to: '', via: '' }));
    const empty = await setup('BriefCard', brief('review'));
    expect(empty.view.getByTestId('brief-card').textContent).toContain('0/0');
    expect(empty.view.getByTestId('brief-card').textContent).toContain('今天没有待办');
    tl.cleanup();
    const s = await setup('BriefCard', brief('review'), { todos: [{ id: 't1', title: '健身', priority: 'mid', done: false, activity: [], dueAt: '2026-05-03T20:00:00+08:00', postponed: p }] });
    const card = s.view.getByTestId('brief-card');
    expect(card.textContent).toContain('顺延过 3 次');
    expect(card.textContent).toContain('「健身」你推了 3 次了。');
    expect(s.view.getByRole('button', { name: '顺延到明天' })).toBeTruthy();
    await tl.fireEvent.click(s.view.getByRole('button', { name: '删了吧' }));
    await settle();
    expect(s.k.S.useSchedule.get().todos).toEqual([]);
    const last = get(s.k.toasts.toasts).at(-1)!;
    expect(last.text).toBe('「健身」删了');
    await last.actions.find((a) => a.label === '撤销')!.onAction();
    await settle();
    expect(s.k.S.useSchedule.get().todos.map((t) => t.id)).toEqual(['t1']);
  });

  it('postponing all from the review moves them and shows the badge', async () => {
    const t = (id: string) => ({ id, title: id, priority: 'mid', done: false, activity: [], dueAt: '2026-05-03T20:00:00+08:00' });
    const s = await setup('BriefCard', brief('review'), { todos: [t('a'), t('b')] });
    await tl.fireEvent.click(s.view.getByRole('button', { name: '2 条都顺延到明天' }));
    await settle();
    expect(s.k.S.useSchedule.get().todos.every((x) => x.dueAt!.startsWith('2026-05-04'))).toBe(true);
    expect(s.view.getByText('已顺延到明天')).toBeTruthy();
    expect(s.view.getByTestId('brief-card').textContent).toContain('还没做完 2');
  });

  it('a brief of another day shows only its timeline header', async () => {
    const s = await setup('BriefCard', brief('review', day('2026-05-01')));
    const card = s.view.getByTestId('brief-card');
    expect(card.dataset.stale).toBe('true');
    expect(card.textContent).toContain('晚间回顾');
    expect(card.textContent).toContain('5 月 1 日 22:30');
    expect(card.textContent).toContain('当天的数字不留档');
  });
});

import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, dragRowTo as dragTo, openScreen, SHOTS, toastTexts } from './screens';

const chatText = async (page: import('playwright-core').Page) => (await page.textContent('[data-testid="chat-messages"]')) ?? '';

// Wednesday 16 December 2026, 09:00 in Shanghai.
const T0 = at('2026-12-16T09:00:00+08:00');

const todo = (id: string, title: string, extra: Record<string, unknown> = {}) => ({
  id,
  title,
  priority: 'mid',
  done: false,
  activity: [{ at: '2026-12-15T02:00:00.000Z', text: '创建' }],
  ...extra,
});
// Newest first, as the store keeps them; the open group sorts by due time then priority.
const TODOS = [
  todo('a', '写周报', { dueAt: '2026-12-16T15:00:00+08:00', priority: 'high' }),
  todo('b', '回复王总邮件', { dueAt: '2026-12-16T17:30:00+08:00' }),
  todo('c', '订机票', { dueAt: '2026-12-17T10:00:00+08:00', note: '国航优先\n\n靠窗' }),
  todo('d', '买牛奶', { priority: 'low' }),
  todo('w', '等设计稿', { stage: 'waiting' }),
  todo('g', '整理发票', { stage: 'doing', dueAt: '2026-12-15T18:00:00+08:00', tags: ['报销'] }),
  todo('x', '交房租', { done: true, doneAt: '2026-12-15T10:00:00+08:00', dueAt: '2026-12-15T12:00:00+08:00' }),
];
const TRASH = [{ ...todo('t', '旧的会议纪要'), deletedAt: '2026-12-14T10:00:00.000Z' }];
const STORED = { events: [], todos: TODOS, trash: TRASH, slots: [] };

type Store = { todos: { id: string; title: string; done: boolean; stage?: string; priority?: string; note?: string }[]; trash: { id: string }[] };
const schedule = (page: Page) =>
  page.evaluate(() => (window as unknown as { __mivoAutomation: { schedule(): Store } }).__mivoAutomation.schedule());
const picked = (page: Page) => page.$$eval('[data-row][data-picked="1"]', (els) => els.map((e) => e.getAttribute('data-row')));
const row = (id: string) => `[data-row="${id}"]`;

describe('to-do list and detail panel in chromium', () => {
  const app = useServedDist();

  /** The today screen on its list pane (the calendar pane comes first). */
  async function open(extra: Partial<Parameters<typeof openScreen>[2]> = {}) {
    const opened = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored: STORED, ...extra });
    await opened.page.click('[data-pane="list"]');
    await opened.page.waitForSelector('[data-testid="todo-list"]');
    return opened;
  }

  it('groups, rows and the status line', async () => {
    const { page, errors } = await open();
    const ids = await page.$$eval('[data-row]', (els) => els.map((e) => e.getAttribute('data-row')));
    // Done and trash start collapsed.
    expect(ids).toEqual(['a', 'b', 'c', 'd', 'w', 'g']);
    expect(await page.textContent('.status .done-count')).toBe('1 / 7 已完成');
    expect(await page.textContent(`${row('a')} [data-time-chip]`)).toBe('今天 15:00 前');
    expect(await page.textContent(`${row('d')} [data-time-chip]`)).toBe('未分配');
    expect(await page.textContent(`${row('g')} [data-time-chip]`)).toBe('昨天 18:00 · 已过 15 小时');
    expect(await page.textContent(`${row('c')} .note`)).toBe('国航优先 靠窗');
    expect(await page.textContent(`${row('g')} .tag`)).toBe('报销');
    await page.click('[data-group-head="done"]');
    expect(await page.textContent(`${row('x')} [data-time-chip]`)).toBe('12月15日 12:00');
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('mivo:todoCollapsed')))!)).toEqual({ done: false, trash: true });
    expect(errors).toEqual([]);
  });

  it('selection: click, Shift, Ctrl, Escape and a press on empty space', async () => {
    const { page, errors } = await open();
    await page.click(row('b'));
    expect(await picked(page)).toEqual(['b']);
    expect(await page.textContent('[data-testid="pickbar-n"]')).toBe('1');
    expect(await page.inputValue('[data-testid="detail-title"]')).toBe('回复王总邮件');

    await page.click(row('d'), { modifiers: ['Shift'] });
    expect(await picked(page)).toEqual(['b', 'c', 'd']);
    expect(await page.$('[data-testid="item-detail"]')).toBeNull();
    await page.click(row('c'), { modifiers: ['Control'] });
    expect(await picked(page)).toEqual(['b', 'd']);
    expect(await page.textContent('[data-testid="pickbar-n"]')).toBe('2');
    expect(await page.getAttribute('.scroll', 'data-picking')).toBe('1');

    await page.keyboard.press('Escape');
    expect(await picked(page)).toEqual([]);
    expect(await page.$('[data-testid="pickbar"]')).toBeNull();

    await page.click(row('a'), { modifiers: ['Control'] });
    await page.click(row('b'), { modifiers: ['Control'] });
    const box = (await page.locator('.scroll').boundingBox())!;
    await page.mouse.click(box.x + 100, box.y + box.height - 10);
    expect(await picked(page)).toEqual([]);

    // Collapsing a group drops its rows from the picks.
    await page.click('[data-group-head="done"]');
    await page.click(row('x'), { modifiers: ['Control'] });
    await page.click(row('a'), { modifiers: ['Control'] });
    await page.click('[data-group-head="done"]');
    expect(await picked(page)).toEqual(['a']);
    expect(errors).toEqual([]);
  });

  it('keyboard: arrows move the cursor, Shift extends, Delete trashes with a receipt, but not in a field or under a dialog', async () => {
    const { page, errors } = await open();
    const cursor = () => page.getAttribute('[data-row][data-cursor="1"]', 'data-row');
    await page.keyboard.press('ArrowUp');
    expect(await cursor()).toBe('a');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    expect(await cursor()).toBe('c');
    expect(await picked(page)).toEqual(['b', 'c']);
    for (let i = 0; i < 8; i++) await page.keyboard.press('ArrowDown');
    expect(await cursor()).toBe('g');
    expect(await picked(page)).toEqual([]);

    // A plain click opens and picks; Delete sends it to the trash and says so.
    await page.click(row('b'));
    // Not while a dialog is open.
    await page.evaluate(() => document.body.insertAdjacentHTML('beforeend', '<div data-modal id="m"></div>'));
    await page.keyboard.press('Delete');
    expect((await schedule(page)).trash.map((t) => t.id)).toEqual(['t']);
    await page.evaluate(() => document.getElementById('m')!.remove());
    // Nor while typing in the quick add, where Delete edits the text.
    await page.fill('[data-testid="todo-quick-add"]', '买菜');
    await page.focus('[data-testid="todo-quick-add"]');
    await page.keyboard.press('Home');
    await page.keyboard.press('Delete');
    expect(await page.inputValue('[data-testid="todo-quick-add"]')).toBe('菜');
    expect((await schedule(page)).trash.map((t) => t.id)).toEqual(['t']);

    await page.click(row('b'));
    await page.keyboard.press('Delete');
    expect((await schedule(page)).trash.map((t) => t.id)).toEqual(['b', 't']);
    // The receipt goes to the chat beside the list, as a card with its own undo.
    await expect.poll(() => chatText(page)).toContain('删了 1 条 —— 都在垃圾箱里,要彻底删就去那儿清空。');
    expect(await page.$(row('b'))).toBeNull();
    // The receipt's undo brings it back.
    await page.locator('[data-testid="chat-messages"] button:has-text("撤销")').last().click();
    // The undo stores the list again on its own turn: wait for it, as a slow machine may be late.
    await expect.poll(async () => (await schedule(page)).todos.some((t) => t.id === 'b')).toBe(true);
    expect(errors).toEqual([]);
  });

  it('pick bar: mark done and delete the picked', async () => {
    const { page, errors } = await open();
    await page.click(row('a'), { modifiers: ['Control'] });
    await page.click(row('d'), { modifiers: ['Control'] });
    await page.click('[data-testid="pickbar-done"]');
    const s = await schedule(page);
    expect(s.todos.filter((t) => t.done).map((t) => t.id).sort()).toEqual(['a', 'd', 'x']);
    await expect.poll(() => chatText(page)).toContain('2 条标成完成了。');
    expect(await picked(page)).toEqual([]);
    await page.click(row('b'), { modifiers: ['Control'] });
    await page.click('[data-testid="pickbar-del"]');
    expect((await schedule(page)).trash.map((t) => t.id)).toEqual(['b', 't']);

    // A right click inside a multiple selection opens the pick menu for all of it.
    await page.click(row('c'), { modifiers: ['Control'] });
    await page.click(row('w'), { modifiers: ['Control'] });
    await page.click(row('w'), { button: 'right' });
    expect(await page.textContent('[data-pickmenu]')).toContain('选中 2 条');
    await page.click('[data-pickmenu] button:has-text("删除")');
    expect((await schedule(page)).trash.map((t) => t.id)).toEqual(['w', 'c', 'b', 't']);
    expect(await page.$('[data-pickmenu]')).toBeNull();
    expect(errors).toEqual([]);
  });

  it('drag and drop: to another group, within a group, and onto the trash', async () => {
    const { page, errors } = await open();
    // Onto the waiting group's only row, in its lower half: after it.
    await dragTo(page, row('d'), row('w'), 8);
    let s = await schedule(page);
    expect(s.todos.find((t) => t.id === 'd')!.stage).toBe('waiting');
    expect(await page.$$eval('[data-group="waiting"] [data-row]', (els) => els.map((e) => e.getAttribute('data-row')))).toEqual(['w', 'd']);
    expect(await toastTexts(page)).toContain('「买牛奶」标为等待中');

    // Within the open group: c before a.
    await dragTo(page, row('c'), row('a'), -8);
    expect(await page.$$eval('[data-group="open"] [data-row]', (els) => els.map((e) => e.getAttribute('data-row')))).toEqual(['c', 'a', 'b']);

    // Onto the collapsed trash group's header: deleted.
    await dragTo(page, row('b'), '[data-group-head="trash"]');
    s = await schedule(page);
    expect(s.trash.map((t) => t.id)).toEqual(['b', 't']);
    expect(await toastTexts(page)).toContain('「回复王总邮件」已移到垃圾箱');
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('dragging one row within a group moves only that row (%s)', async (theme) => {
    // Stored newest first while the group shows them by due time: the two orders are reversed.
    const day = (h: number) => `2026-12-16T${h}:00:00+08:00`;
    const stored = {
      events: [],
      todos: [todo('r4', '丁', { dueAt: day(18) }), todo('r3', '丙', { dueAt: day(17) }), todo('r2', '乙', { dueAt: day(16) }), todo('r1', '甲', { dueAt: day(15) })],
      trash: [],
      slots: [],
    };
    const { page, errors } = await open({ stored, theme });
    const shown = () => page.$$eval('[data-group="open"] [data-row]', (els) => els.map((e) => e.textContent?.match(/[甲乙丙丁]/)?.[0]));
    expect(await shown()).toEqual(['甲', '乙', '丙', '丁']);
    // 甲 onto the lower half of 乙: after it.
    await dragTo(page, row('r1'), row('r2'), 8);
    expect(await shown()).toEqual(['乙', '甲', '丙', '丁']);
    await page.screenshot({ path: join(SHOTS, `todos-reorder-${theme}.png`) });
    // Reloaded from storage, the order holds.
    await page.reload();
    await page.waitForSelector('[data-testid="main-root"] .left-rail');
    await page.click('.left-rail button[title="今天"]');
    await page.click('[data-pane="list"]');
    await page.waitForSelector('[data-group="open"] [data-row]');
    expect(await shown()).toEqual(['乙', '甲', '丙', '丁']);
    expect(errors).toEqual([]);
  });

  it('a trashed to-do dropped on 15:00 of a timeline comes back dated at 15:00', async () => {
    const { page, errors } = await open({ width: 1500 });
    await page.click('[data-group-head="trash"]');
    // A timeline column as the calendar marks it: day, first hour 8 and 40 px per hour.
    await page.evaluate(() =>
      document.body.insertAdjacentHTML(
        'beforeend',
        '<div id="col" data-drop-day="2026-12-17" data-drop-from="8" data-drop-hourh="40" style="position:fixed;left:700px;top:100px;width:200px;height:560px;z-index:5"></div>',
      ),
    );
    // 15:00 is 7 hours below the column's first hour.
    const a = (await page.locator(row('t')).boundingBox())!;
    await page.mouse.move(a.x + 40, a.y + 17);
    await page.mouse.down();
    await page.mouse.move(a.x + 50, a.y + 20, { steps: 2 });
    await page.mouse.move(780, 100 + 7 * 40 + 2, { steps: 6 });
    await page.mouse.up();
    const s = (await page.evaluate(() => (window as unknown as { __mivoAutomation: { schedule(): { todos: { id: string; dueAt?: string }[]; trash: { id: string }[] } } }).__mivoAutomation.schedule()));
    expect(s.trash).toEqual([]);
    expect(s.todos.find((t) => t.id === 't')!.dueAt).toBe(new Date('2026-12-17T15:00:00+08:00').toISOString());
    expect(await toastTexts(page)).toContain('「旧的会议纪要」定在 12月17日 15:00');
    expect(errors).toEqual([]);
  });

  it('the detail\'s edit button opens the editor on the to-do', async () => {
    const { page } = await open();
    await page.click(row('c'));
    await page.click('[data-testid="item-detail"] button[title="编辑"]');
    expect(await page.textContent('[data-modal] h2, [data-modal] [role="heading"], [data-modal]')).toContain('编辑待办');
  });

  it('shows the gap and the hint while a row hovers over a collapsed group', async () => {
    const { page } = await open();
    const a = (await page.locator(row('a')).boundingBox())!;
    const head = (await page.locator('[data-group-head="done"]').boundingBox())!;
    await page.mouse.move(a.x + 40, a.y + 17);
    await page.mouse.down();
    await page.mouse.move(a.x + 50, a.y + 25, { steps: 2 });
    await page.mouse.move(head.x + 60, head.y + 15, { steps: 5 });
    expect(await page.textContent('[data-group-head="done"] .drop-hint')).toBe('放这儿');
    expect(await page.$(row('x'))).not.toBeNull();
    expect(await page.$$('[data-testid="drag-slot"]')).toHaveLength(1);
    await page.screenshot({ path: join(SHOTS, 'todos-drag.png') });
    await page.mouse.up();
  });

  it('quick add: 明天 3 点交周报 with its marks, toast, undo and restore; a time alone is refused', async () => {
    const { page, errors } = await open();
    const input = '[data-testid="todo-quick-add"]';
    await page.fill(input, '明天 3 点交周报');
    expect(await page.$$eval('[data-testid="time-mirror"] mark', (m) => m.map((e) => [e.textContent, e.getAttribute('data-kind')]))).toEqual([
      ['明天', 'date'],
      ['3 点', 'clock'],
    ]);
    await page.press(input, 'Enter');
    expect(await page.inputValue(input)).toBe('');
    expect(await toastTexts(page)).toContain('加好了 —— 12月17日 15:00 交周报');
    let s = await schedule(page);
    const added = s.todos.find((t) => t.title === '交周报')!;
    expect(added).toMatchObject({ dueAt: new Date('2026-12-17T15:00:00+08:00').toISOString(), priority: 'mid' });
    expect(await page.textContent(`${row(added.id)} [data-time-chip]`)).toBe('明天 15:00 前');

    await page.click('[data-testid="toaster"] .toast:has-text("加好了") button:has-text("撤销")');
    expect(await toastTexts(page)).toContain('撤销了 —— 那条就当没加过');
    expect((await schedule(page)).todos.some((t) => t.id === added.id)).toBe(false);
    await page.click('[data-testid="toaster"] .toast:has-text("撤销了") button:has-text("恢复")');
    s = await schedule(page);
    expect(s.todos.find((t) => t.id === added.id)?.title).toBe('交周报');

    await page.fill(input, '明天');
    await page.press(input, 'Enter');
    expect(await toastTexts(page)).toContain('这条只有时间,没说要做什么');
    expect(await page.inputValue(input)).toBe('明天');
    expect(errors).toEqual([]);
  });

  it('detail panel: title, note and priority edits with their undo', async () => {
    const { page, errors } = await open();
    await page.click(row('c'));
    const title = '[data-testid="detail-title"]';
    await page.fill(title, '订回程机票');
    expect(await page.textContent(`${row('c')} .title`)).toBe('订回程机票');
    await page.press(title, 'Enter');
    expect(await toastTexts(page)).toContain('标题改成「订回程机票」');
    await page.click('[data-testid="toaster"] .toast:has-text("标题改成") button:has-text("撤销")');
    expect((await schedule(page)).todos.find((t) => t.id === 'c')!.title).toBe('订机票');

    // A blank title is put back.
    await page.fill(title, '  ');
    await page.click('[data-testid="detail-chips"]');
    expect(await page.inputValue(title)).toBe('订机票');
    expect(await toastTexts(page)).toContain('标题不能为空,已还原');

    // The note saves 600 ms after the last key press.
    const note = '[data-testid="note-editor"]';
    // Idle, the note is drawn over its field; a press on the drawing puts the caret in the field.
    await page.click('[data-testid="note-rendered"]');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' 带护照');
    await page.clock.runFor(300);
    expect((await schedule(page)).todos.find((t) => t.id === 'c')!.note).toBe('国航优先\n\n靠窗');
    await page.clock.runFor(400);
    expect((await schedule(page)).todos.find((t) => t.id === 'c')!.note).toBe('国航优先\n\n靠窗 带护照');
    await page.click('[data-testid="detail-chips"]');
    // Ctrl+Z outside the field undoes the saved note.
    await page.keyboard.press('Control+z');
    expect((await schedule(page)).todos.find((t) => t.id === 'c')!.note).toBe('国航优先\n\n靠窗');
    expect(await page.inputValue(note)).toBe('国航优先\n\n靠窗');

    // Priority: picked from the list, undone with Ctrl+Z.
    await page.click('[data-testid="detail-prio"]');
    await page.click('[data-prio="high"]');
    expect((await schedule(page)).todos.find((t) => t.id === 'c')!.priority).toBe('high');
    expect(await page.textContent('[data-testid="detail-chips"]')).toContain('高优先级');
    await page.keyboard.press('Control+z');
    expect((await schedule(page)).todos.find((t) => t.id === 'c')!.priority).toBe('mid');
    expect(errors).toEqual([]);
  });

  it('a note typed for one to-do never lands on the next one selected', async () => {
    const { page } = await open();
    await page.click(row('a'));
    await page.click('[data-testid="note-editor"]');
    await page.keyboard.type('先列提纲');
    // Another to-do is opened before the 600 ms are up.
    await page.click(row('b'));
    await page.clock.runFor(1000);
    const s = await schedule(page);
    expect(s.todos.find((t) => t.id === 'a')!.note).toBe('先列提纲');
    expect(s.todos.find((t) => t.id === 'b')!.note).toBeUndefined();
    expect(await page.inputValue('[data-testid="note-editor"]')).toBe('');
  });

  it('trash: open a trashed to-do, restore it in place, and purge another', async () => {
    const { page, errors } = await open();
    await page.click('[data-group-head="trash"]');
    await page.click(row('t'));
    expect(await page.textContent('[data-testid="trash-banner"]')).toContain('已删除 · 在垃圾箱里等你处理');
    await page.click('[data-testid="trash-restore"]');
    expect((await schedule(page)).todos.some((t) => t.id === 't')).toBe(true);
    expect(await page.$('[data-testid="trash-banner"]')).toBeNull();
    expect(await page.inputValue('[data-testid="detail-title"]')).toBe('旧的会议纪要');

    await page.click('[data-testid="detail-more"]');
    await page.click('[data-testid="detail-menu"] button:has-text("删除这条待办")');
    expect(await page.$('[data-testid="item-detail"]')).toBeNull();
    await page.click(row('t'));
    await page.click('[data-testid="detail-more"]');
    await page.click('[data-testid="detail-menu"] button:has-text("从垃圾箱里删掉")');
    expect(await page.textContent('[data-testid="purge-confirm"]')).toContain('把「旧的会议纪要」从垃圾箱里删掉 —— 这一步不能撤销,应用里就找不回来了。');
    await page.click('[data-testid="purge-go"]');
    expect((await schedule(page)).trash.some((t) => t.id === 't')).toBe(false);
    expect(await toastTexts(page)).toContain('「旧的会议纪要」已从垃圾箱删掉');
    expect(await page.$('[data-testid="item-detail"]')).toBeNull();
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('looks finished in the %s theme', async (theme) => {
    for (const width of [1500, 1100]) {
      const { page, errors } = await open({ theme, fixed: true, width });
      await page.click('[data-group-head="done"]');
      await page.click('[data-group-head="trash"]');
      await page.click(row('c'));
      await page.click(row('a'), { modifiers: ['Control'] });
      await page.click(row('c'));
      await page.fill('[data-testid="todo-quick-add"]', '明天 3 点交周报');
      await page.screenshot({ path: join(SHOTS, `todos-${theme}-${width}.png`) });
      // Nothing in a row overlaps the next control.
      const boxes = await page.$$eval(`${row('g')} > *`, (els) => els.map((e) => e.getBoundingClientRect().toJSON() as DOMRect));
      for (let i = 1; i < boxes.length; i++) expect(boxes[i].left).toBeGreaterThanOrEqual(boxes[i - 1].right - 0.5);
      expect(errors).toEqual([]);
      await page.close();
    }
  });
});

describe('event detail in chromium', () => {
  const app = useServedDist();

  const EVENTS = [
    {
      id: 'e1',
      title: '产品周会',
      startAt: '2026-12-02T08:30:00+08:00',
      endAt: '2026-12-02T10:00:00+08:00',
      remindBeforeMin: 15,
      repeat: 'weekly',
      location: '3 楼大会议室',
      url: 'https://meeting.tencent.com/dm/abc',
      note: '## 议程\n- 上周回顾\n- **发布计划**',
      subtasks: [{ id: 's1', title: '带上数据', done: true }, { id: 's2', title: '准备演示', done: false }],
      activity: [{ at: '2026-12-01T02:00:00.000Z', text: '创建' }],
    },
  ];

  it.each(['light', 'dark'] as const)('a repeating meeting on its day: times, chips, join link, checklist and note, %s', async (theme) => {
    // Yesterday's list says the app ran before, so the start catches up what fell due while it was closed.
    const stored = { events: EVENTS, todos: [], trash: [], slots: [], 'reminders:2026-12-15': [] };
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', theme, stored });
    await page.click('[data-testid="cal-event"][data-event-id="e1"]');
    expect(await page.textContent('[data-testid="detail-event-time"]')).toBe('今天 08:30 – 10:00 · 1.5 小时');
    expect(await page.textContent('[data-testid="detail-chips"]')).toContain('进行中');
    expect(await page.textContent('[data-testid="event-join"]')).toContain('进入会议');
    // The 08:15 reminder was caught up when the app started at 09:00.
    expect(await page.textContent('[data-testid="detail-remind-status"]')).toBe('09:00 已发送');
    expect(await page.$$eval('[data-testid="note-rendered"] [data-md]', (els) => els.map((e) => e.getAttribute('data-md')))).toContain('h');
    await page.screenshot({ path: join(SHOTS, `event-detail-${theme}.png`) });

    // The system browser stands in as a new tab; its request is answered here and never leaves the machine.
    await page.context().route('https://meeting.tencent.com/**', (route) => route.fulfill({ body: 'ok' }));
    const popup = page.context().waitForEvent('page');
    await page.click('[data-testid="event-join"]');
    expect((await popup).url()).toBe('https://meeting.tencent.com/dm/abc');

    // 稍后 10 分钟 moves only today's meeting.
    await page.click('[data-testid="detail-more"]');
    await page.click('[data-testid="detail-menu"] button:has-text("稍后 10 分钟")');
    const s = await page.evaluate(() => (window as unknown as { __mivoAutomation: { schedule(): { events: { id: string; startAt: string; repeat: string }[] } } }).__mivoAutomation.schedule());
    // The series keeps its start as stored.
    expect(s.events.find((e) => e.id === 'e1')!.startAt).toBe('2026-12-02T08:30:00+08:00');
    expect(s.events.find((e) => e.id !== 'e1')).toMatchObject({ startAt: new Date('2026-12-16T08:40:00+08:00').toISOString(), repeat: 'none' });
    expect(await toastTexts(page)).toContain('「产品周会」已移到 12月16日(周三)08:40');
    expect(errors).toEqual([]);
  });
});

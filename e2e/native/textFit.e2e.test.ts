import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useRealApp } from './harness';

// Texts against their boxes in the real web engine, whose CJK glyph widths, layout rounding and
// empty time fields differ from Chromium's: each toast's text against its own box, the toast and the
// window, the undo beside it; a short day block's title and time inside it; an event's empty end
// field without the engine's sample time.
const MEASURE = `return [...document.querySelectorAll('[data-testid="toaster"] .toast')].map((t) => {
  const plain = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
  const text = t.querySelector('.text');
  const node = text.firstChild;
  const range = document.createRange();
  range.setStart(node, node.length - 1);
  range.setEnd(node, node.length);
  return {
    text: text.textContent,
    scroll: [text.scrollWidth, text.clientWidth, text.scrollHeight, text.clientHeight],
    textBox: plain(text.getBoundingClientRect()),
    last: plain(range.getBoundingClientRect()),
    box: plain(t.getBoundingClientRect()),
    actions: [...t.querySelectorAll('button.action')].map((b) => plain(b.getBoundingClientRect())),
    width: innerWidth,
  };
})`;

const SHOTS = process.env.MIVO_SHOTS ?? join(tmpdir(), 'mivo-shots');

type Box = { left: number; right: number; top: number; bottom: number };
type Fit = { text: string; scroll: number[]; textBox: Box; last: Box; box: Box; actions: Box[]; width: number };

describe('texts against their boxes in the real executable', () => {
  const app = useRealApp();

  it('a quick-added to-do\'s toast shows its last character whole, short or long', async () => {
    mkdirSync(SHOTS, { recursive: true });
    const { s } = await app.startInUse();
    await s.execute(`document.querySelector('[data-pane="list"]').click()`);
    await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="todo-quick-add"]')`, (v) => v);
    const titles = ['体检', '把第三季度的发布会物料清单和设计师再对一遍,顺便确认海报尺寸、展台搭建时间和嘉宾名单的最终版本'];
    for (const [i, title] of titles.entries()) {
      await s.execute(`const i = document.querySelector('[data-testid="todo-quick-add"]'); i.value = ${JSON.stringify(title)};
        i.dispatchEvent(new Event('input', { bubbles: true }));
        i.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
      const want = `加好了 —— 未安排 ${title}`;
      await s.waitFor<string[]>(`return [...document.querySelectorAll('[data-testid="toaster"] .text')].map((e) => e.textContent)`, (t) => t.includes(want));
      // Past the fade-in, so the boxes are where they stay.
      // (the toasts' own: the orb's halo may run on for longer than a toast stays)
      await s.waitFor<number>('return document.querySelector(\'[data-testid="toaster"]\').getAnimations({ subtree: true }).filter((a) => a.playState === "running").length', (n) => n === 0);
      const fit = (await s.execute<Fit[]>(MEASURE)).find((f) => f.text === want)!;
      const [sw, cw, sh, ch] = fit.scroll;
      expect(sw, 'text wider than its box').toBeLessThanOrEqual(cw);
      expect(sh, 'text taller than its box').toBeLessThanOrEqual(ch);
      expect(fit.last.right - fit.last.left).toBeGreaterThan(0);
      expect(fit.last.right, 'last character inside the text').toBeLessThanOrEqual(fit.textBox.right + 0.5);
      expect(fit.last.right, 'last character inside the toast').toBeLessThanOrEqual(fit.box.right + 0.5);
      expect(fit.box.left).toBeGreaterThanOrEqual(0);
      expect(fit.box.right).toBeLessThanOrEqual(fit.width);
      expect(fit.actions).toHaveLength(1);
      expect(fit.actions[0].left, 'the undo beside the text').toBeGreaterThanOrEqual(fit.textBox.right);
      writeFileSync(join(SHOTS, `native-toast-fit-${i}.png`), await s.screenshot());
    }
  });

  it('a day block too short for two lines shows its title and its whole time (window heights, both themes)', async () => {
    mkdirSync(SHOTS, { recursive: true });
    const { s } = await app.startInUse();
    const today = (h: number, m = 0) => {
      const d = new Date();
      d.setHours(h, m, 0, 0);
      return d.toISOString();
    };
    // Without an end an event is drawn 45 minutes long; half an hour is shorter still.
    const events = [
      { title: '年度体检', startAt: today(15), time: '15:00' },
      { title: '吃药', startAt: today(19), time: '19:00' },
      { title: '站会', startAt: today(11), endAt: today(11, 30), time: '11:00 – 11:30' },
    ];
    for (const { title, startAt, endAt } of events) {
      await s.execute(`window.__mivoAutomation.addDraft(${JSON.stringify({ kind: 'event', title, startAt, endAt, remindBeforeMin: 15, repeat: 'none' })}, { kind: 'manual', at: new Date().toISOString() })`);
    }
    await s.waitFor<number>(`return document.querySelectorAll('[data-testid="calendar-day"] [data-testid="cal-event"]').length`, (n) => n === 3);
    for (const appearance of ['light', 'dark'] as const) {
      await s.executeAsync(`const done = arguments[0]; window.__mivoAutomation.setPrefs({ appearance: ${JSON.stringify(appearance)} }).then(() => done(), (e) => done(String(e)));`);
      for (const height of [860, 1000]) {
        await s.cmd('POST', '/window/rect', { width: 1280, height });
        await s.waitFor<number>('return innerHeight', (h) => Math.abs(h - height) < 80);
        await s.waitFor<number>('return document.getAnimations().filter((a) => a.playState === "running").length', (n) => n === 0);
        const shown = await s.execute<{ title: string; height: number; texts: { text: string; whole: boolean }[] }[]>(`
          return [...document.querySelectorAll('[data-testid="calendar-day"] [data-testid="cal-event"]')].map((el) => {
            const box = el.getBoundingClientRect();
            return { title: el.getAttribute('title'), height: box.height, texts: [...el.querySelectorAll('.title, .times, .line.sub')].map((t) => {
              const r = t.getBoundingClientRect();
              return { text: t.textContent.trim(), whole: r.height >= 13 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5 };
            }) };
          });`);
        for (const { title, time } of events) {
          const block = shown.find((b) => b.title === title)!;
          const where = `${title}, ${appearance}, ${height} px, block ${block.height} px`;
          expect(block.texts, where).toContainEqual({ text: title, whole: true });
          expect(block.texts.find((t) => t.text.startsWith(time)), where).toMatchObject({ whole: true });
        }
        writeFileSync(join(SHOTS, `native-day-short-${height}-${appearance}.png`), await s.screenshot());
      }
    }
  }, 300_000);

  it('an event without an end shows (可留空) in its end field, not a sample time', async () => {
    mkdirSync(SHOTS, { recursive: true });
    const { s } = await app.startInUse();
    const three = new Date();
    three.setHours(15, 0, 0, 0);
    await s.execute(`window.__mivoAutomation.addDraft({ kind: 'event', title: '体检', startAt: ${JSON.stringify(three.toISOString())}, remindBeforeMin: 15, repeat: 'none' }, { kind: 'manual', at: new Date().toISOString() })`);
    await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="cal-event"]')`, (v) => v);
    await s.click('[data-testid="cal-event"]');
    await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="item-detail"] button[title="编辑"]')`, (v) => v);
    await s.click('[data-testid="item-detail"] button[title="编辑"]');
    await s.waitFor<boolean>(`return !!document.querySelector('[data-event-editor]')`, (v) => v);
    await s.waitFor<number>('return document.getAnimations().filter((a) => a.playState === "running").length', (n) => n === 0);
    const end = await s.execute<{ value: string; color: string; ghost: string | null; inBox: boolean }>(`
      const i = document.querySelector('[data-event-editor] input[aria-label="结束时刻"]');
      const g = document.querySelector('[data-testid="editor-end-ghost"]');
      const box = i.getBoundingClientRect();
      const r = g && g.getBoundingClientRect();
      return { value: i.value, color: getComputedStyle(i).color, ghost: g && g.textContent,
        inBox: !!r && r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom };`);
    expect(end).toEqual({ value: '', color: 'rgba(0, 0, 0, 0)', ghost: '(可留空)', inBox: true });
    const times = await s.element('[data-event-editor] .times');
    writeFileSync(join(SHOTS, 'native-editor-end-empty.png'), Buffer.from(await s.cmd<string>('GET', `/element/${times}/screenshot`), 'base64'));
  });
});

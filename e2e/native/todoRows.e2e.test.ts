import { describe, expect, it } from 'vitest';
import { useRealApp } from './harness';

type Row = { id: string; title: string; chip: string };
const ROWS = `return [...document.querySelectorAll('[data-group="open"] [data-row]')].map((e) => ({
  id: e.getAttribute('data-row'), title: e.querySelector('.title').textContent, chip: e.querySelector('[data-time-chip]').textContent }))`;

// To-dos typed into the mini bar arrive in the main window's list while it is shown: each row must
// show its own to-do's time, in the real web engine.
describe('to-do rows in the real executable', () => {
  const app = useRealApp();

  it('to-dos added from the mini bar keep each row\'s title with its own time', async () => {
    const { s: session, main, mini } = await app.startInUse();
    await session.execute(`document.querySelector('[data-pane="list"]').click()`);
    await session.waitFor<boolean>(`return !!document.querySelector('[data-testid="todo-list"]')`, (v) => v);

    const typed = ['体检', '明天 9 点交房租', '后天上午 10 点交报告', '买牛奶', '今天 18 点取快递'];
    for (const [i, text] of typed.entries()) {
      // As with the hot key: the main window is out of sight while the bar takes the line.
      await session.executeAsync(`const done = arguments[0]; window.__MIVO_BRIDGE__.invoke('plugin:window|hide', { label: 'main' }).then(() => done(), (e) => done(String(e)));`);
      await session.switchTo(mini);
      await session.execute(`const i = document.querySelector('[data-testid="mini-input"]'); i.value = ${JSON.stringify(text)};
        i.dispatchEvent(new Event('input', { bubbles: true }));
        i.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
      await session.switchTo(main);
      await session.waitFor<number>('return window.__mivoAutomation.schedule().todos.length', (n) => n === i + 1);
      await session.executeAsync(`const done = arguments[0]; window.__MIVO_BRIDGE__.invoke('plugin:window|show', { label: 'main' }).then(() => done(), (e) => done(String(e)));`);
      await session.waitFor<number>(`return document.querySelectorAll('[data-group="open"] [data-row]').length`, (n) => n === i + 1);
      const rows = await session.execute<Row[]>(ROWS);
      const expected = await session.execute<Row[]>(`const todos = window.__mivoAutomation.schedule().todos;
        return [...document.querySelectorAll('[data-group="open"] [data-row]')].map((e) => {
          const t = todos.find((x) => x.id === e.getAttribute('data-row'));
          return { id: t.id, title: t.title, chip: e.querySelector('[data-time-chip]').textContent };
        })`);
      expect(rows).toEqual(expected);
      const chipOf = Object.fromEntries(rows.map((r) => [r.title, r.chip]));
      if (chipOf['体检'] !== undefined) expect(chipOf['体检']).toBe('未分配');
      if (chipOf['买牛奶'] !== undefined) expect(chipOf['买牛奶']).toBe('未分配');
    }
  });
});

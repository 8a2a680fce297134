import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { freshEnv, useRealApp } from './harness';

const MARKER = '交周报-清除后不该再有-4KQ';

/** The files under `dir` that hold the marker, in UTF-8 or in UTF-16 (the web engine's own stores). */
function holders(dir: string): string[] {
  const needles = [Buffer.from(MARKER, 'utf8'), Buffer.from(MARKER, 'utf16le')];
  const found: string[] = [];
  const walk = (d: string) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && needles.some((n) => readFileSync(p).includes(n))) found.push(p.slice(dir.length + 1));
    }
  };
  walk(dir);
  return found;
}

// The settings page promises that clearing leaves nothing: the whole data folder of the real
// executable is searched for a title the user had, right after the clear and after the program quit.
describe('clearing all data in the real executable', () => {
  const app = useRealApp();

  it('after 设置 → AI 与隐私 → 清除, no file of the data folder holds a cleared title, also after quitting', async () => {
    const env = freshEnv();
    const data = env.XDG_DATA_HOME!;
    const { s: session } = await app.startInUse(env);
    // Several saves, so the title sits in many pages of the log, as after a day of use.
    for (let i = 0; i < 12; i++) {
      await session.execute(`window.__mivoAutomation.addDraft({ kind: 'todo', title: ${JSON.stringify(`${MARKER} ${i}`)} })`);
      await session.executeAsync('const done = arguments[0]; window.__mivoAutomation.writersIdle().then(() => done(true), (e) => done(String(e)));');
    }
    expect(holders(data)).not.toEqual([]);

    await session.execute(`document.querySelector('button[aria-label="设置"]').click()`);
    await session.waitFor<boolean>(`return !!document.querySelector('[data-section="ai"]')`, (v) => v);
    await session.execute(`document.querySelector('[data-section="ai"]').click()`);
    await session.waitFor<boolean>(`return !!document.querySelector('[data-testid="clear-all"]')`, (v) => v);
    await session.execute(`document.querySelector('[data-testid="clear-all"]').click()`);
    await session.waitFor<string>(`return document.querySelector('[data-testid="clear-all"]').textContent`, (t) => t.includes('再点一次'));
    await session.execute(`window.__clearedMark = 1; document.querySelector('[data-testid="clear-all"]').click()`);
    // The page starts again, empty.
    await session.waitFor<boolean>(
      'return !window.__clearedMark && !!window.__mivoAutomation && window.__mivoAutomation.schedule().hydrated && window.__mivoAutomation.schedule().todos.length === 0',
      (v) => v,
      30_000,
    );
    expect(holders(data)).toEqual([]);

    await app.end();
    expect(holders(data)).toEqual([]);
  });
});

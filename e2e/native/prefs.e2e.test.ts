import { describe, expect, it } from 'vitest';
import { freshEnv, useRealApp } from './harness';

// Preferences live in mivo.db in the data folder: a second run of the real executable on the same
// folders must find what the first one saved, and apply it before the user sees anything.
describe('preferences in the real executable', () => {
  const app = useRealApp();

  async function start(env: NodeJS.ProcessEnv) {
    const w = await app.start(env);
    await w.s.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.prefs().prefsHydrated', (v) => v);
    return w;
  }

  it('a saved appearance survives a restart and applies to both windows', async () => {
    const env = freshEnv();
    let w = await start(env);
    expect(await w.s.execute('return document.documentElement.dataset.theme')).toBe('light');
    await w.s.executeAsync(`const done = arguments[0];
      window.__mivoAutomation.setPrefs({ appearance: 'dark', nickname: '小米' }).then(() => window.__mivoAutomation.flushPrefs()).then(done, (e) => done(String(e)));`);
    expect(await w.s.execute('return document.documentElement.dataset.theme')).toBe('dark');
    // The second start begins once every process of the first has ended.
    await app.end();

    w = await start(env);
    expect(await w.s.execute('return window.__mivoAutomation.prefs().nickname')).toBe('小米');
    expect(await w.s.execute('return document.documentElement.dataset.theme')).toBe('dark');
    await w.s.switchTo(w.mini);
    expect(await w.s.waitFor<string>('return document.documentElement.dataset.theme', (v) => v === 'dark')).toBe('dark');
  });

  it('an item added in the main window is in the database after a restart', async () => {
    const env = freshEnv();
    let w = await start(env);
    await w.s.waitFor<boolean>('return window.__mivoAutomation.schedule().hydrated', (v) => v);
    const id = await w.s.execute<string>(`return window.__mivoAutomation.addDraft({ kind: 'todo', title: '交周报' })`);
    expect(id).toMatch(/^i\d+$/);
    // The app's own save of the new item lands; only then does the first run end.
    expect(await w.s.executeAsync('const done = arguments[0]; window.__mivoAutomation.writersIdle().then(() => done(true), (e) => done(String(e)));')).toBe(true);
    await app.end();

    w = await start(env);
    const todos = await w.s.waitFor<{ id: string; title: string }[]>(
      'return window.__mivoAutomation.schedule().hydrated ? window.__mivoAutomation.schedule().todos : null',
      (v) => Array.isArray(v),
    );
    expect(todos.map((t) => [t.id, t.title])).toEqual([[id, '交周报']]);
  });
});

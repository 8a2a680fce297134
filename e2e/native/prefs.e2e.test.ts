import { afterEach, describe, expect, it } from 'vitest';
import { freshEnv, MIVO_BIN, requireDisplay } from './harness';
import { Driver, type Session } from './webdriver';

// Preferences live in mivo.db in the data folder: a second run of the real executable on the same
// folders must find what the first one saved, and apply it before the user sees anything.
describe('preferences in the real executable', () => {
  let driver: Driver | undefined;
  let session: Session | undefined;

  afterEach(async () => {
    await driver?.closeAndReap(session);
    session = undefined;
    driver = undefined;
  });

  async function start(env: NodeJS.ProcessEnv): Promise<{ main: string; mini: string }> {
    driver = await Driver.start(env);
    session = await driver.session(MIVO_BIN);
    const main = await session.handleWhere((u) => u === 'app://localhost/index.html');
    const mini = await session.handleWhere((u) => u === 'app://localhost/#/mini');
    await session.switchTo(main);
    await session.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.prefs().prefsHydrated', (v) => v);
    return { main, mini };
  }

  it('a saved appearance survives a restart and applies to both windows', async () => {
    requireDisplay();
    const env = freshEnv();
    let w = await start(env);
    expect(await session!.execute('return document.documentElement.dataset.theme')).toBe('light');
    await session!.executeAsync(`const done = arguments[0];
      window.__mivoAutomation.setPrefs({ appearance: 'dark', nickname: '小米' }).then(() => window.__mivoAutomation.flushPrefs()).then(done, (e) => done(String(e)));`);
    expect(await session!.execute('return document.documentElement.dataset.theme')).toBe('dark');
    // The second start begins once every process of the first has ended.
    await driver!.closeAndReap(session);

    w = await start(env);
    expect(await session!.execute('return window.__mivoAutomation.prefs().nickname')).toBe('小米');
    expect(await session!.execute('return document.documentElement.dataset.theme')).toBe('dark');
    await session!.switchTo(w.mini);
    expect(await session!.waitFor<string>('return document.documentElement.dataset.theme', (v) => v === 'dark')).toBe('dark');
  });

  it('an item added in the main window is in the database after a restart', async () => {
    requireDisplay();
    const env = freshEnv();
    await start(env);
    await session!.waitFor<boolean>('return window.__mivoAutomation.schedule().hydrated', (v) => v);
    const id = await session!.execute<string>(`return window.__mivoAutomation.addDraft({ kind: 'todo', title: '交周报' })`);
    expect(id).toMatch(/^i\d+$/);
    // The app's own save of the new item lands; only then does the first run end.
    expect(await session!.executeAsync('const done = arguments[0]; window.__mivoAutomation.writersIdle().then(() => done(true), (e) => done(String(e)));')).toBe(true);
    await driver!.closeAndReap(session);

    await start(env);
    const todos = await session!.waitFor<{ id: string; title: string }[]>(
      'return window.__mivoAutomation.schedule().hydrated ? window.__mivoAutomation.schedule().todos : null',
      (v) => Array.isArray(v),
    );
    expect(todos.map((t) => [t.id, t.title])).toEqual([[id, '交周报']]);
  });
});

// The global hot key and the mini bar on the real executable. Each case runs on an X display of its
// own, whose window manager holds the keys the case needs held: a window manager with no key
// bindings leaves Alt+Space free; the stock configuration of openbox binds Alt+Space itself, so it
// is the other program that holds it.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach, describe, expect, it } from 'vitest';
import { MIVO_BIN } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus } from './desktopBus';
import { startDisplay, type Display } from './display';
import { Driver, type Session } from './webdriver';
import { until } from './x11';
import { type Picture } from './xwd';

const MINI_TITLE = 'Mivo 迷你条';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const FALLBACK_NOTICE = 'Alt+Space 被其他应用占用(常见如桌面的启动器),已临时改用 Ctrl+Alt+Space;可在 设置 · 通用 里改键';
const FAILED_NOTICE = '全局快捷键注册失败,请在 设置 · 通用 里录制其他组合键;托盘左键也能打开迷你条';

const INVOKE = `
  const [cmd, args, done] = arguments;
  window.__MIVO_BRIDGE__.invoke(cmd, args).then((v) => done({ ok: v }), (e) => done({ err: e }));`;
const LISTEN = `
  const ev = arguments[0];
  window.__seen = window.__seen || {};
  if (!window.__seen[ev]) {
    window.__seen[ev] = [];
    window.__MIVO_BRIDGE__.listen(ev, (p) => window.__seen[ev].push(p));
  }`;

describe('the global hot key and the mini bar', () => {
  let display: Display | undefined;
  let desktop: DesktopBus | undefined;
  let driver: Driver | undefined;
  let session: Session | undefined;

  afterEach(async () => {
    await driver?.closeAndReap(session);
    desktop?.stop();
    display?.stop();
    session = driver = desktop = display = undefined;
  });

  async function start(keys?: string[]) {
    display = await startDisplay(keys);
    desktop = await startDesktopBus('mivo-hotkey-', { DISPLAY: display.name });
    driver = await Driver.start(desktop.env);
    session = await driver.session(MIVO_BIN);
    const s = session;
    const d = display;
    const mainHandle = await s.handleWhere((u) => u === 'app://localhost/index.html');
    const miniHandle = await s.handleWhere((u) => u.endsWith('#/mini'));
    await s.switchTo(mainHandle);
    // The start-up registration has happened once the main page can ask for its outcome.
    await s.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.prefs().prefsHydrated', (v) => v, 20_000);
    const miniShown = () => d.run('xdotool', ['search', '--onlyvisible', '--name', `^${MINI_TITLE}$`]).trim() !== '';
    const mainShown = () => d.run('xdotool', ['search', '--onlyvisible', '--name', '^Mivo$']).trim() !== '';
    const miniGeometry = () => {
      const id = d.run('xdotool', ['search', '--onlyvisible', '--name', `^${MINI_TITLE}$`]).trim().split('\n')[0];
      const out = d.run('xwininfo', ['-id', id]);
      const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)?.[1]);
      return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
    };
    const press = (combo: string) => d.run('xdotool', ['key', '--clearmodifiers', combo]);
    const invoke = (cmd: string, args: unknown = {}) => s.executeAsync<{ ok?: unknown; err?: unknown }>(INVOKE, [cmd, args]);
    const onMini = async <T>(fn: () => Promise<T>): Promise<T> => {
      await s.switchTo(miniHandle);
      try {
        return await fn();
      } finally {
        await s.switchTo(mainHandle);
      }
    };
    const notices = () => desktop!.logged().filter((l) => l.summary === 'Mivo');
    return { s, d, mainHandle, miniHandle, miniShown, mainShown, miniGeometry, press, invoke, onMini, notices };
  }

  async function typeInMini(s: Session, text: string): Promise<void> {
    const el = await s.cmd<Record<string, string>>('POST', '/element', { using: 'css selector', value: '[data-testid="mini-input"]' });
    const id = Object.values(el)[0];
    await s.cmd('POST', `/element/${id}/value`, { text });
    // The driver's keys and the real keyboard's travel different roads: let the text land first.
    await s.waitFor<string>('return document.querySelector("[data-testid=mini-input]").value', (v) => v.endsWith(text));
  }

  async function pressInMini(s: Session, key: string): Promise<void> {
    const el = await s.cmd<Record<string, string>>('POST', '/element', { using: 'css selector', value: '[data-testid="mini-input"]' });
    await s.cmd('POST', `/element/${Object.values(el)[0]}/value`, { text: key });
  }

  it('Alt+Space shows the bar at its place; Escape steps back; Enter adds through the main window; ":" hands over', async () => {
    const t = await start([]);
    expect(await t.invoke('get_active_hotkey')).toEqual({ ok: 'Alt+Space' });
    await t.s.execute(LISTEN, ['mivo://mini-toggled']);
    expect(t.miniShown()).toBe(false);

    t.press('alt+space');
    await until(t.miniShown, 10_000, 'the bar to show');
    // 1920 × 1080 at scale 1, "top": centred across, a fifth and a half of the height down.
    expect(t.miniGeometry()).toEqual({ x: 632, y: 196, width: 656, height: 400 });
    await t.s.waitFor<number>('return window.__seen["mivo://mini-toggled"].length', (n) => n === 1);
    expect(t.d.run('xdotool', ['getactivewindow', 'getwindowname']).trim()).toBe(MINI_TITLE);
    expect(await t.onMini(() => t.s.execute('return document.activeElement && document.activeElement.dataset.testid'))).toBe('mini-input');

    // Pressed again: hidden, and no second announcement.
    t.press('alt+space');
    await until(() => !t.miniShown(), 10_000, 'the bar to hide');
    t.press('alt+space');
    await until(t.miniShown, 10_000, 'the bar to show again');
    await t.s.waitFor<number>('return window.__seen["mivo://mini-toggled"].length', (n) => n === 2);

    // Enter: the main window's store adds the to-do, and the bar shows it with its undo.
    await t.onMini(() => typeInMini(t.s, '明天交周报'));
    await t.onMini(() => pressInMini(t.s, ENTER));
    const todos = await t.s
      .waitFor<Array<{ title: string; source?: { kind: string } }>>('return window.__mivoAutomation.schedule().todos', (list) => list.length === 1)

    expect(todos[0]).toMatchObject({ title: '交周报', source: { kind: 'mini' } });
    const card = await t.onMini(() =>
      t.s.waitFor<string>('const c = document.querySelector("[data-testid=mini-result]"); return c ? c.textContent : ""', (v) => v !== ''),
    );
    expect(card).toContain('加好了 —— ');
    expect(card).toContain('21:00 交周报');

    // The Escape ladder: the card, then the text, then the bar. (Keys for the page go the driver's
    // way: while it drives the page, keys from the real keyboard can come in out of order with its own.)
    await t.onMini(() => pressInMini(t.s, ESCAPE));
    expect(await t.onMini(() => t.s.waitFor<boolean>('return !document.querySelector("[data-testid=mini-result]")', (v) => v))).toBe(true);
    await t.onMini(() => typeInMini(t.s, '还在'));
    await t.onMini(() => pressInMini(t.s, ESCAPE));
    expect(await t.onMini(() => t.s.waitFor<string>('return document.querySelector("[data-testid=mini-input]").value', (v) => v === ''))).toBe('');
    expect(t.miniShown()).toBe(true);
    await t.onMini(() => pressInMini(t.s, ESCAPE));
    await until(() => !t.miniShown(), 10_000, 'Escape on an empty bar to hide it');

    // ":" hands the text to the main window, which comes up, while the bar goes.
    await t.s.execute(LISTEN, ['mivo://say']);
    await t.s.execute('return window.__MIVO_BRIDGE__.invoke("plugin:window|hide", { label: "main" })');
    await until(() => !t.mainShown(), 10_000, 'main to hide');
    t.press('alt+space');
    await until(t.miniShown, 10_000, 'the bar to show');
    await t.onMini(() => typeInMini(t.s, '： 明天几点开会'));
    await t.onMini(() => pressInMini(t.s, ENTER));
    await t.s.waitFor<string[]>('return window.__seen["mivo://say"]', (v) => v.length === 1);
    expect(await t.s.execute('return window.__seen["mivo://say"]')).toEqual(['明天几点开会']);
    await until(() => t.mainShown() && !t.miniShown(), 10_000, 'main up and the bar gone');
    expect(await t.onMini(() => t.s.execute('return document.querySelector("[data-testid=mini-input]").value'))).toBe('');
    expect(t.notices()).toEqual([]);
  });

  it('takes files dropped on the bar itself and hands their names to the page; asks for no shadow', async () => {
    const t = await start([]);
    t.press('alt+space');
    await until(t.miniShown, 10_000, 'the bar to show');
    const mini = t.d.run('xdotool', ['search', '--onlyvisible', '--name', `^${MINI_TITLE}$`]).trim().split('\n')[0];
    expect(t.d.run('xprop', ['-id', mini, '_COMPTON_SHADOW'])).toContain('= 0');
    const main = t.d.run('xdotool', ['search', '--onlyvisible', '--name', '^Mivo$']).trim().split('\n')[0];
    expect(t.d.run('xprop', ['-id', main, '_COMPTON_SHADOW'])).toContain('not found');
    // Clicking the drag's source takes the focus away: the bar must stay for the drop.
    await t.onMini(() => t.s.execute('return window.__mivoAutomation.setPrefs({ miniAutoHide: false })'));
    const dir = mkdtempSync(join(tmpdir(), 'mivo-drop-'));
    const file = join(dir, '季度报告.pdf');
    writeFileSync(file, 'x');
    const source = spawn('/usr/bin/python3', [join(FIXTURES, 'drag_file.py'), file, '100', '700'], {
      env: { ...process.env, DISPLAY: t.d.name },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const said: string[] = [];
    createInterface({ input: source.stdout! }).on('line', (line) => said.push(line));
    try {
      await new Promise<void>((resolve, reject) => {
        void until(() => said.includes('ready'), 15_000, 'the drag source').then(resolve, reject);
        source.once('exit', () => reject(new Error('the drag source ended')));
      });
      // The drag starts past the threshold, then goes over the bar; the button is let go only once
      // the bar has answered that it takes the drop, however long a busy machine needs for that.
      t.d.run('xdotool', ['mousemove', '200', '800']);
      t.d.run('xdotool', ['mousedown', '1']);
      t.d.run('xdotool', ['mousemove', '215', '785']);
      await until(() => said.includes('dragging'), 15_000, 'the drag to begin');
      for (const [x, y] of [[400, 600], [800, 300], [950, 240]]) t.d.run('xdotool', ['mousemove', String(x), String(y)]);
      // Each move over the bar asks it again, until the drag would drop there with an action.
      let nudge = 0;
      await until(() => {
        if (said.some((l) => l.startsWith(`over ${mini} `) && !l.endsWith(' 0'))) return true;
        t.d.run('xdotool', ['mousemove', String(960 + (nudge++ % 2)), '236']);
        return false;
      }, 15_000, 'the bar to accept the drag');
      t.d.run('xdotool', ['mouseup', '1']);
      const value = await t.onMini(() =>
        t.s.waitFor<string>('return document.querySelector("[data-testid=mini-input]").value', (v) => v !== '', 15_000),
      );
      expect(value).toBe('季度报告.pdf');
      expect(t.miniShown()).toBe(true);
    } finally {
      source.kill();
    }
  });

  it('without a compositor the bar is drawn opaque, and beside it the window shows and takes nothing', async () => {
    // This display has no compositing manager: clear pixels are not blended, they come out opaque.
    const t = await start([]);
    // Where the bar comes (1920 × 1080, "top"); checked again once it is there.
    const g = { x: 632, y: 196, width: 656, height: 400 };
    // The bar: 520 px across the middle of the window, 16 px from its top, 54 px high. Beside it: the
    // window's own margins left and right of the bar, and its empty lower part (no card is shown).
    const inside = [g.x + g.width / 2, g.y + 16 + 27];
    const beside = [
      [g.x + 8, g.y + 40],
      [g.x + g.width - 8, g.y + 40],
      [g.x + 8, g.y + g.height - 8],
      [g.x + 60, g.y + 200],
      [g.x + g.width - 8, g.y + g.height - 8],
    ];
    const rgb = (p: Picture, [x, y]: number[]) => p.rgb(x, y).join(',');
    // Behind the bar lies the main window, covered with a colour neither a white box nor the black
    // of unblended clear pixels could be, and only looked at once the screen shows it: on a loaded
    // machine the window is still unpainted white when its page already answers.
    const BEHIND = '200,40,120';
    await t.s.execute(`const d = document.createElement('div');
      d.style.cssText = 'position:fixed;inset:0;z-index:2147483647;pointer-events:none;background:rgb(${BEHIND})';
      document.body.append(d);`);
    // The server draws the pointer into the screen: out of the way, over the empty desktop.
    t.d.run('xdotool', ['mousemove', '4', '4']);
    await until(() => {
      const now = t.d.screen();
      return [inside, ...beside].every((p) => rgb(now, p) === BEHIND);
    }, 20_000, 'the main window painted behind where the bar comes');
    const under = ([x, y]: number[]) => {
      t.d.run('xdotool', ['mousemove', String(x), String(y)]);
      return /window:(\d+)/.exec(t.d.run('xdotool', ['getmouselocation']))?.[1];
    };
    const underBefore = [inside, ...beside].map(under);
    t.d.run('xdotool', ['mousemove', '4', '4']);
    t.press('alt+space');
    await until(t.miniShown, 10_000, 'the bar to show');
    expect(t.miniGeometry()).toEqual(g);
    // The bar itself is painted opaque (not the black of unblended clear pixels) ...
    await until(() => {
      const now = rgb(t.d.screen(), inside);
      return now !== '0,0,0' && now !== BEHIND;
    }, 10_000, 'the bar painted');
    // ... and around it the main window shows as it was, not a box of the bar's window.
    await until(() => {
      const now = t.d.screen();
      return beside.every((p) => rgb(now, p) === BEHIND);
    }, 10_000, 'the main window beside the bar');
    const now = t.d.screen();
    expect(beside.map((p) => rgb(now, p))).toEqual(beside.map(() => BEHIND));
    // Beside the bar the pointer is over what was there before, not over the bar's window.
    const underNow = [inside, ...beside].map(under);
    expect(underNow[0]).not.toBe(underBefore[0]);
    expect(underNow.slice(1)).toEqual(underBefore.slice(1));
  });

  it('a recorded key replaces Alt+Space; a refused one keeps the working key, and start-up is still reported', async () => {
    const t = await start([]);
    await t.s.execute('window.__mivoAutomation.setPrefs({ hotkey: "Ctrl+Shift+M" })');
    await t.s.waitFor<string>('return window.__mivoAutomation.prefs().activeHotkey', (v) => v === 'Ctrl+Shift+M');
    // Alt+Space was released with the change.
    t.press('alt+space');
    await new Promise((r) => setTimeout(r, 800));
    expect(t.miniShown()).toBe(false);
    t.press('ctrl+shift+m');
    await until(t.miniShown, 10_000, 'the bar to show on the new key');
    t.press('ctrl+shift+m');
    await until(() => !t.miniShown(), 10_000, 'the bar to hide on the new key');

    // A combination the service cannot read: the working one stays registered and is the one shown.
    await t.s.execute('window.__mivoAutomation.setPrefs({ hotkey: "Ctrl+Nosuchkey" })');
    await t.s.waitFor<string>('return window.__mivoAutomation.prefs().hotkey', (v) => v === 'Ctrl+Nosuchkey');
    // The change settles with no visible sign (the shown key stays as it was): give it its moment.
    await new Promise((r) => setTimeout(r, 1500));
    expect(await t.s.execute('return window.__mivoAutomation.prefs().activeHotkey')).toBe('Ctrl+Shift+M');
    t.press('ctrl+shift+m');
    await until(t.miniShown, 10_000, 'the kept key to still work');
    expect(await t.invoke('get_active_hotkey')).toEqual({ ok: 'Alt+Space' });
  });

  it('with Alt+Space held by another program: Ctrl+Alt+Space, and a notice saying so once', async () => {
    const t = await start();
    expect(await t.invoke('get_active_hotkey')).toEqual({ ok: 'Ctrl+Alt+Space' });
    await until(() => t.notices().length > 0, 15_000, 'the fallback notice');
    expect(t.notices().map((n) => n.body)).toEqual([FALLBACK_NOTICE]);
    expect(await t.s.execute('return window.__mivoAutomation.prefs().activeHotkey')).toBe('Ctrl+Alt+Space');

    t.press('ctrl+alt+space');
    await until(t.miniShown, 10_000, 'the bar to show on the fallback key');
    // Held down, the combination toggles once, not once per repeat.
    t.d.run('xdotool', ['keydown', 'ctrl+alt+space']);
    await new Promise((r) => setTimeout(r, 1500));
    t.d.run('xdotool', ['keyup', 'ctrl+alt+space']);
    await until(() => !t.miniShown(), 10_000, 'one toggle for the held press');
    await new Promise((r) => setTimeout(r, 300));
    expect(t.miniShown()).toBe(false);
    expect(t.notices()).toHaveLength(1);

    // Started again with Alt+Space still taken: the same fallback, told no second time.
    await driver!.closeAndReap(session);
    driver = await Driver.start(desktop!.env);
    session = await driver.session(MIVO_BIN);
    const again = session;
    await again.switchTo(await again.handleWhere((u) => u === 'app://localhost/index.html'));
    await again.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.prefs().prefsHydrated', (v) => v, 20_000);
    expect(await again.executeAsync(INVOKE, ['get_active_hotkey', {}])).toEqual({ ok: 'Ctrl+Alt+Space' });
    // The first start's notice came within moments of its page; a second would have by now.
    await new Promise((r) => setTimeout(r, 3000));
    expect(t.notices()).toHaveLength(1);
  });

  it('with both combinations held: nothing registered, the failure notice, and an empty answer', async () => {
    const t = await start(['A-space', 'C-A-space']);
    expect(await t.invoke('get_active_hotkey')).toEqual({ ok: '' });
    await until(() => t.notices().length > 0, 15_000, 'the failure notice');
    expect(t.notices().map((n) => n.body)).toEqual([FAILED_NOTICE]);
    t.press('ctrl+alt+space');
    await new Promise((r) => setTimeout(r, 1000));
    expect(t.miniShown()).toBe(false);
  });
});

import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { freshEnv, useRealApp } from './harness';
import type { Session } from './webdriver';
import { until } from './x11';

/** A fresh run whose home (and so its ~/Downloads) is a folder of the test's own. */
function envWithHome(): { env: NodeJS.ProcessEnv; downloads: string } {
  const env = freshEnv();
  const home = join(env.XDG_DATA_HOME!, '..', 'home');
  mkdirSync(home, { recursive: true });
  return { env: { ...env, HOME: home }, downloads: join(home, 'Downloads') };
}

const idle = 'const done = arguments[0]; window.__mivoAutomation.writersIdle().then(() => done(true), (e) => done(String(e)));';

async function exportFromSettings(s: Session): Promise<string> {
  await s.execute(`document.querySelector('button[aria-label="设置"]').click()`);
  await s.waitFor<boolean>(`return !!document.querySelector('[data-section="ai"]')`, (v) => v);
  await s.execute(`document.querySelector('[data-section="ai"]').click()`);
  await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="export"]')`, (v) => v);
  await s.execute(`document.querySelector('[data-testid="export"]').click()`);
  return s.waitFor<string>(
    `return Array.from(document.querySelectorAll('[data-testid="toaster"] *')).map((e) => e.textContent).find((t) => t.includes('导出')) ?? ''`,
    (t) => t !== '',
    30_000,
  );
}

const saved = (dir: string) => (existsSync(dir) ? readdirSync(dir).sort() : []);

// The engine drops a download the page starts while an earlier one is still being decided, so the
// export is checked where the user looks: the files in ~/Downloads of the real executable.
describe('exporting from the real executable', () => {
  const app = useRealApp();

  it('with a to-do and an event, 导出 leaves a JSON and an ICS file that parse, and the toast names both', async () => {
    const { env, downloads } = envWithHome();
    const { s } = await app.startInUse(env);
    await s.execute(`window.__mivoAutomation.addDraft({ kind: 'todo', title: '交周报' })`);
    await s.execute(`window.__mivoAutomation.addDraft({ kind: 'event', title: '组会', startAt: '2026-12-18T02:00:00.000Z', endAt: '2026-12-18T03:00:00.000Z' })`);
    expect(await s.executeAsync(idle)).toBe(true);

    const toast = await exportFromSettings(s);
    const files = saved(downloads);
    expect(files).toEqual([expect.stringMatching(/^mivo-events-\d{4}-\d{2}-\d{2}\.ics$/), expect.stringMatching(/^mivo-export-\d{4}-\d{2}-\d{2}\.json$/)]);
    const doc = JSON.parse(readFileSync(join(downloads, files[1]), 'utf8'));
    expect(doc).toMatchObject({ app: 'mivo', schema: 2 });
    expect(JSON.stringify(doc.data)).toContain('交周报');
    const ics = readFileSync(join(downloads, files[0]), 'utf8').split('\r\n');
    expect([ics[0], ics.at(-1)]).toEqual(['BEGIN:VCALENDAR', 'END:VCALENDAR']);
    expect(ics).toContain('SUMMARY:组会');
    expect(toast).toContain('数据(JSON) · 日程(ICS)');
  });

  it('with an attachment the ZIP is saved too and passes unzip', async () => {
    const { env, downloads } = envWithHome();
    const { s } = await app.startInUse(env);
    const id = await s.execute<string>(`return window.__mivoAutomation.addDraft({ kind: 'todo', title: '报销' })`);
    const added = await s.executeAsync<string>(`const done = arguments[0];
      window.__mivoAutomation.attach({ kind: 'todo', id: ${JSON.stringify(id)} }, '发票 12月.txt', '发票号 0042')
        .then((r) => done(r.ok ? 'ok' : r.reason), (e) => done(String(e)));`);
    expect(added).toBe('ok');
    expect(await s.executeAsync(idle)).toBe(true);

    const toast = await exportFromSettings(s);
    const files = saved(downloads);
    expect(files).toEqual([expect.stringMatching(/^mivo-attachments-.*\.zip$/), expect.stringMatching(/^mivo-export-.*\.json$/)]);
    const zip = join(downloads, files[0]);
    expect(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' })).toContain('No errors detected');
    const names = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
    expect(names[0]).toBe('index.json');
    expect(names[1]).toMatch(/__发票 12月\.txt$/);
    expect(execFileSync('unzip', ['-p', zip, names[1]], { encoding: 'utf8' })).toBe('发票号 0042');
    expect(JSON.parse(readFileSync(join(downloads, files[1]), 'utf8')).keys).toContain('attachments');
    expect(toast).toMatch(/数据\(JSON\) · 附件\(ZIP\)/);
  });

  // A folder that refuses writes: for root (which ignores the mode bits) a read-only mount there.
  function makeReadOnly(dir: string): () => void {
    mkdirSync(dir, { recursive: true });
    if (process.getuid?.() !== 0) {
      chmodSync(dir, 0o555);
      return () => chmodSync(dir, 0o755);
    }
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'ro,size=1m', 'tmpfs', dir]);
    return () => execFileSync('umount', [dir]);
  }

  it.each([
    ['read-only', (dir: string) => makeReadOnly(dir), (dir: string) => `导出没成功(写文件失败: ${dir}: `],
    [
      'a plain file',
      (dir: string) => {
        writeFileSync(dir, 'not a folder');
        return () => {};
      },
      (dir: string) => `导出没成功(建下载目录失败: ${dir} 是个文件,不是文件夹) —— 先别清除,再试一次`,
    ],
  ])('with ~/Downloads %s, the toast names the folder and the reason, and nothing is written', async (_, spoil, expected) => {
    const { env, downloads } = envWithHome();
    const mend = spoil(downloads);
    try {
      const { s } = await app.startInUse(env);
      await s.execute(`window.__mivoAutomation.addDraft({ kind: 'todo', title: '交周报' })`);
      expect(await s.executeAsync(idle)).toBe(true);
      const toast = await exportFromSettings(s);
      expect(toast).toContain(expected(downloads));
      expect(toast).toContain('先别清除,再试一次');
      if (statSync(downloads).isDirectory()) expect(saved(downloads)).toEqual([]);
      else expect(readFileSync(downloads, 'utf8')).toBe('not a folder');
    } finally {
      await app.end();
      mend();
    }
  });

  it('a 256 MB file is written while the window keeps answering, and lands whole', async () => {
    const { env, downloads } = envWithHome();
    const { s } = await app.startInUse(env);
    // Short calls keep going to the native side while the big one is saved; each that comes back
    // before the save does was served by a main loop the save did not hold.
    await s.execute(`
      const bridge = window.__MIVO_BRIDGE__;
      const run = (window.__bigSave = { order: [], name: null, frames: 0, done: false, ms: 0 });
      let saving = true;
      const frame = () => { if (saving) { run.frames++; requestAnimationFrame(frame); } };
      requestAnimationFrame(frame);
      const big = new Uint8Array(256 * 1024 * 1024);
      big[big.length - 1] = 7;
      const t0 = performance.now();
      // The save's answer ends the calls at once: an answer whose promise chain is still running
      // when it lands (the finally comes a microtask later) must not be counted after it.
      const settled = (what) => { saving = false; run.ms = performance.now() - t0; run.order.push(what); };
      bridge.invoke('plugin:downloads|save', big, { headers: { 'x-name': 'mivo-attachments-big.zip' } }).then(
        (name) => { run.name = name; settled('save'); },
        (e) => settled('save failed: ' + e)).finally(() => { run.done = true; });
      (async () => {
        while (saving) {
          await bridge.invoke('plugin:app|name', {});
          if (saving) run.order.push('answer');
        }
      })();`);
    // While the file is being written (its hidden copy is there), the window still takes a call:
    // the automation's own command and the page's call both go through the main loop.
    const writing = () => saved(downloads).some((n) => n.startsWith('.mivo-download-'));
    await until(() => writing() || saved(downloads).includes('mivo-attachments-big.zip'), 150_000, 'the save to begin writing');
    const mid = await s.executeAsync<{ saveDone: boolean }>(
      `const done = arguments[0]; window.__MIVO_BRIDGE__.invoke('plugin:app|name', {}).then(() => done({ saveDone: window.__bigSave.done }));`,
    );
    expect(mid.saveDone).toBe(false);
    const out = await s.waitFor<{ order: string[]; name: unknown; frames: number; done: boolean; ms: number }>(
      'return window.__bigSave',
      (v) => v.done,
      150_000,
    );
    console.info('[export] 256 MB saved in', Math.round(out.ms), 'ms;', out.order.length - 1, 'answers and', out.frames, 'frames meanwhile');
    try {
      expect(out.name).toBe('mivo-attachments-big.zip');
      expect(out.order.at(-1)).toBe('save');
      expect(out.order.filter((o) => o === 'answer').length).toBeGreaterThan(0);
      const file = join(downloads, 'mivo-attachments-big.zip');
      expect(statSync(file).size).toBe(256 * 1024 * 1024);
      expect(saved(downloads)).toEqual(['mivo-attachments-big.zip']);
    } finally {
      rmSync(downloads, { recursive: true, force: true });
    }
  });
});

import { describe, expect, it } from 'vitest';
import { freshEnv, useRealApp } from './harness';
import type { Session } from './webdriver';

async function openAiPage(s: Session): Promise<void> {
  await s.execute(`document.querySelector('button[aria-label="设置"]').click()`);
  await s.waitFor<boolean>(`return !!document.querySelector('[data-section="ai"]')`, (v) => v);
  await s.execute(`document.querySelector('[data-section="ai"]').click()`);
  await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="local-ai-card"]')`, (v) => v);
}

const badgeTitle = `const b = document.querySelector('[data-testid="focus-badge"]'); return b ? b.title : ''`;
const cardText = `return document.querySelector('[data-testid="local-ai-card"]').textContent`;

// The AI page of the real executable: its question before the offline model is fetched, and what it
// says in a build that has no model to fetch.
describe('privacy mode and the offline model in the real executable', () => {
  const app = useRealApp();

  it('a focus session keeps running while the download question is open 15 s; declining downloads nothing', async () => {
    // Addresses on the loopback interface that are never reached: the question is declined.
    const env = {
      ...freshEnv(),
      MIVO_LOCAL_AI_RUNTIME_URL: 'http://127.0.0.1:9/runtime.zip',
      MIVO_LOCAL_AI_RUNTIME_SHA256: 'ab'.repeat(32),
      MIVO_LOCAL_AI_MODEL_URL: 'http://127.0.0.1:9/model.gguf',
      MIVO_LOCAL_AI_MODEL_SHA256: 'cd'.repeat(32),
      MIVO_LOCAL_AI_MODEL_SIZE: '1000',
    };
    const { s } = await app.startInUse(env);
    await s.execute(`document.querySelector('button[aria-label="专注"]').click()`);
    await s.waitFor<boolean>(`return !!document.querySelector('[data-testid="focus-start"]')`, (v) => v);
    await s.execute(`document.querySelector('[data-testid="focus-start"]').click()`);
    await s.waitFor<string>(badgeTitle, (t) => t.startsWith('专注 · 还剩'));

    await openAiPage(s);
    await s.execute(`document.querySelector('[data-testid="privacy"]').click()`);
    const question = await s.waitFor<string>(
      `const q = document.querySelector('[data-testid="privacy-confirm"]'); return q ? q.textContent : ''`,
      (t) => t !== '',
    );
    expect(question).toContain('隐私模式会把对话完全放在本机处理,需要先下载离线 AI 组件(约 700 MB)。');
    expect(question).toContain('现在下载吗?');
    await new Promise((r) => setTimeout(r, 15_000));
    expect(await s.execute<string>(badgeTitle)).toMatch(/^专注 · 还剩/);

    await s.execute(`document.querySelector('[data-testid="privacy-confirm-no"]').click()`);
    await s.waitFor<boolean>(`return !document.querySelector('[data-testid="privacy-confirm"]')`, (v) => v);
    expect(await s.execute<boolean>('return window.__mivoAutomation.prefs().privacyMode')).toBe(false);
    expect(await s.execute('return window.__mivoAutomation.localAi.state().busy')).toBe(false);
    expect(await s.execute<string>(badgeTitle)).toMatch(/^专注 · 还剩/);
  });

  it('in a build without the model addresses says it has no offline model and offers no download or question', async () => {
    const { s } = await app.startInUse();
    await openAiPage(s);
    const card = await s.waitFor<string>(cardText, (t) => t.includes('这个构建没有带离线模型'));
    expect(card).not.toContain('约 700 MB');
    expect(await s.execute('return !!document.querySelector(\'[data-testid="local-ai-install"]\')')).toBe(false);
    expect(await s.execute<string>('return document.querySelector(\'[data-row="隐私模式"]\').textContent')).toContain('这个构建没有带,所以开不了');
    expect(await s.execute('return document.querySelector(\'[data-testid="privacy"]\').disabled')).toBe(true);
    await s.execute(`document.querySelector('[data-testid="privacy"]').click()`);
    await new Promise((r) => setTimeout(r, 500));
    expect(await s.execute('return !!document.querySelector(\'[data-testid="privacy-confirm"]\')')).toBe(false);
    expect(await s.execute<boolean>('return window.__mivoAutomation.prefs().privacyMode')).toBe(false);
  });
});

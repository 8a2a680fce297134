import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, openScreen } from './screens';

const T0 = at('2026-12-16T09:00:00+08:00');

// The orb's animations on the page: how often each runs and whether it is playing.
const ORB = `document.getAnimations()
  .filter((a) => a.effect && a.effect.target && a.effect.target.closest('.halo'))
  .map((a) => ({ name: a.animationName, iterations: a.effect.getComputedTiming().iterations, state: a.playState }))`;

describe('decorative motion in chromium', () => {
  const app = useServedDist();

  it('the orb breathes a few times when it appears, holds still while the window is away, and not at all with reduced motion', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today' });
    await page.bringToFront();
    await page.waitForFunction(() => document.hasFocus());
    type Orb = { name: string; iterations: number; state: string };
    const orb = () => page.evaluate<Orb[]>(ORB);
    const first = await orb();
    expect(first.length).toBeGreaterThan(0);
    // Nothing is thinking on this screen: every motion ends by itself.
    expect(first.filter((a) => !Number.isFinite(a.iterations))).toEqual([]);
    expect(first.filter((a) => a.state === 'running').length).toBeGreaterThan(0);

    // The window loses the focus.
    await page.evaluate(() => Object.defineProperty(document, 'hasFocus', { value: () => false, configurable: true }));
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    expect((await orb()).filter((a) => a.state === 'running')).toEqual([]);
    await page.evaluate(() => Object.defineProperty(document, 'hasFocus', { value: () => true, configurable: true }));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    expect((await orb()).filter((a) => a.state === 'running').length).toBeGreaterThan(0);

    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.waitForFunction(`(${ORB}).every((a) => a.state !== 'running')`);
    expect(errors).toEqual([]);
  });
});

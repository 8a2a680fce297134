// Probe, not part of the test suites: how often do the main page's timers fire while its window is
// hidden? Run: bench/run-probe hidden-timers
import { it } from 'vitest';
import { freshEnv, MIVO_BIN } from '../../e2e/native/harness';
import { Driver } from '../../e2e/native/webdriver';
import { requestClose, until, windowsNamed } from '../../e2e/native/x11';

it('measures hidden-window timers', { timeout: 300_000 }, async () => {
const driver = await Driver.start(freshEnv());
const s = await driver.session(MIVO_BIN);
const main = await s.handleWhere((u) => u.endsWith('index.html'));
await s.switchTo(main);
await s.execute(`window.__ticks = []; setInterval(() => window.__ticks.push(Date.now()), 1000);
  window.__slow = []; setInterval(() => window.__slow.push(Date.now()), 30000);`);
await new Promise((r) => setTimeout(r, 5000));
const visible = (await s.execute<number[]>('return window.__ticks')).length;
requestClose('Mivo');
await until(() => windowsNamed('Mivo', true).length === 0, 10_000, 'hide');
await s.execute('window.__ticks = []; window.__hiddenSince = Date.now();');
const WAIT = Number(process.env.PROBE_SECONDS ?? 95);
await new Promise((r) => setTimeout(r, WAIT * 1000));
const hidden = await s.execute<number[]>('return window.__ticks');
const slow = await s.execute<number[]>('return window.__slow');
const gaps = hidden.slice(1).map((t, i) => t - hidden[i]);
console.log(JSON.stringify({ visibleTicksIn5s: visible, hiddenTicks: hidden.length, hiddenSeconds: WAIT, maxGapMs: Math.max(...gaps), thirtySecondTicks: slow.length }));
await s.close();
driver.stop();
});

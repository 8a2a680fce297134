import { defineConfig } from 'vitest/config';
import { patientForks } from './vitest.pool.ts';

// End-to-end suites: the browser flows on the built front end and the real executable under Xvfb.
//
// The browser files are independent of each other (each serves dist/ on a port of its own, starts its
// own headless Chromium and fakes), so they run a few at a time; most of their time is spent waiting
// on the page, not on the processor. The native files share one X display, one window manager and one
// session bus, and some read the screen or press keys, so they run one at a time, after the browser
// group has finished.
const browserWorkers = Number(process.env.MIVO_E2E_BROWSER_WORKERS) || 3;

// Limits for a machine several times slower than a developer's, set here once (see vitest.config.ts).
// A hook may build a front end, start a fake service and a browser, or start the executable.
const shared = {
  pool: patientForks,
  globalSetup: ['e2e/checkPrograms.ts'],
  environment: 'node' as const,
  testTimeout: 240_000,
  hookTimeout: 300_000,
  teardownTimeout: 60_000,
  // A wait for the page to catch up (expect.poll) gets as long as a slow machine needs, not one second.
  expect: { poll: { timeout: 20_000 } },
  env: { TZ: 'Asia/Shanghai' },
};

export default defineConfig({
  test: {
    projects: [
      {
        test: { ...shared, name: 'browser', include: ['e2e/browser/**/*.test.ts'], maxWorkers: browserWorkers, sequence: { groupOrder: 0 } },
      },
      {
        test: { ...shared, name: 'native', include: ['e2e/native/**/*.test.ts'], maxWorkers: 1, fileParallelism: false, sequence: { groupOrder: 1 } },
      },
    ],
  },
});

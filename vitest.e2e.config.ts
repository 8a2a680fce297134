import { defineConfig } from 'vitest/config';

// End-to-end suites: the browser flows on the built front end and the real executable under Xvfb.
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    globalSetup: ['e2e/checkPrograms.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    env: { TZ: 'Asia/Shanghai' },
  },
});

import { defineConfig } from 'vitest/config';
import { buildDefines } from '../../build-settings.ts';

// The heavy-profile figures; run by hand through bench/heavy/run, never by the test suites.
export default defineConfig({
  define: buildDefines(),
  test: { include: ['bench/heavy/figures.ts'], environment: 'node', testTimeout: 3_600_000, hookTimeout: 600_000, env: { TZ: 'Asia/Shanghai' } },
});

import { defineConfig } from 'vitest/config';
import { buildDefines } from '../../build-settings.ts';

// The seeded sync run over a few hundred seeds; run by hand, never by the test suites.
export default defineConfig({
  define: buildDefines(),
  test: { include: ['bench/sync/seeds.test.ts'], environment: 'node', testTimeout: 3_600_000, env: { TZ: 'Asia/Shanghai' } },
});

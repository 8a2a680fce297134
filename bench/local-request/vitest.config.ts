import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';
import { buildDefines } from '../../build-settings.ts';

// The local request reports: run by hand (bench/local-request-size, bench/local-prefix), never by the test suites.
// One project of its own, set up as the unit run is: the base config's projects would each take
// this include as well as their own, and run the whole unit suite.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  plugins: [svelte()],
  resolve: { conditions: ['browser'] },
  define: buildDefines(),
  test: {
    include: ['bench/local-request/size.test.ts', 'bench/local-request/prefix.test.ts'],
    environment: 'jsdom',
    setupFiles: ['web/test-setup.ts'],
    env: { TZ: 'Asia/Shanghai' },
    testTimeout: 120_000,
  },
});

import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { buildDefines } from './build-settings.ts';

export default defineConfig({
  plugins: [svelte()],
  resolve: { conditions: ['browser'] },
  define: buildDefines(),
  test: {
    include: ['web/**/*.test.ts', 'tools/**/*.test.ts'],
    environment: 'jsdom',
    setupFiles: ['web/test-setup.ts'],
    // Some suites start servers or a browser; a busy machine needs more than the default 5 s.
    testTimeout: 15_000,
    env: { TZ: 'Asia/Shanghai' },
  },
});

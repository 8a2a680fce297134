import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { buildDefines } from './build-settings.ts';

// Files named *.zoned.test.ts hold time logic that breaks where clocks change: besides the unit run
// (Asia/Shanghai, no daylight saving) each runs once more under every zone below, in a process of
// its own started with that TZ. Berlin moves its clocks at 02:00/03:00; Santiago and Beirut at
// midnight (as do Havana and Cairo), so there a day starts at 01:00. New York is behind UTC all year;
// Lord Howe moves its clocks by half an hour.
const ZONED = 'web/**/*.zoned.test.ts';
const ZONES = ['Europe/Berlin', 'America/Santiago', 'Asia/Beirut', 'America/Havana', 'Africa/Cairo', 'America/New_York', 'Australia/Lord_Howe'];

const unit = {
  environment: 'jsdom',
  setupFiles: ['web/test-setup.ts'],
  // Some suites start servers or a browser; a busy machine needs more than the default 5 s.
  testTimeout: 15_000,
};

export default defineConfig({
  plugins: [svelte()],
  resolve: { conditions: ['browser'] },
  define: buildDefines(),
  test: {
    projects: [
      {
        extends: true,
        test: { ...unit, name: 'unit', include: ['web/**/*.test.ts', 'tools/**/*.test.ts', 'scripts/**/*.test.ts'], env: { TZ: 'Asia/Shanghai' } },
      },
      ...ZONES.map((tz) => ({
        extends: true as const,
        test: { ...unit, name: tz, include: [ZONED], env: { TZ: tz } },
      })),
    ],
  },
});

import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { availableParallelism } from 'node:os';
import { buildDefines } from './build-settings.ts';
import { patientForks } from './vitest.pool.ts';

// Files named *.zoned.test.ts hold time logic that breaks where clocks change: besides the unit run
// (Asia/Shanghai, no daylight saving) each runs once more under every zone below, in a process of
// its own started with that TZ. Berlin moves its clocks at 02:00/03:00; Santiago and Beirut at
// midnight (as do Havana and Cairo), so there a day starts at 01:00. New York is behind UTC all year;
// Lord Howe moves its clocks by half an hour.
const ZONED = 'web/**/*.zoned.test.ts';
const ZONES = ['Europe/Berlin', 'America/Santiago', 'Asia/Beirut', 'America/Havana', 'Africa/Cairo', 'America/New_York', 'Australia/Lord_Howe'];

// The limits allow a machine several times slower than a developer's (CI runs wherever a submission
// lands, often beside other builds). They are set here once: a test that runs past its limit keeps
// running in the background and can spoil the next one, so a limit must never be the thing that
// decides a slow run. A test that hangs still fails, only later.
const unit = {
  environment: 'jsdom',
  setupFiles: ['web/test-setup.ts'],
  testTimeout: 120_000,
  hookTimeout: 180_000,
  teardownTimeout: 60_000,
};

// Every worker is fed its modules by this one process, and a worker that is not answered within the
// runner's fixed start limit fails its files unrun. Half the cores keeps that process able to answer
// while the machine is busy; a two-core machine runs one worker, as it always did.
const maxWorkers = Math.max(1, Math.floor(availableParallelism() / 2));

export default defineConfig({
  plugins: [svelte()],
  resolve: { conditions: ['browser'] },
  define: buildDefines(),
  test: {
    pool: patientForks,
    maxWorkers,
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

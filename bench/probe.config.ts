import { defineConfig } from 'vitest/config';

// Probes measure platform behaviour once; they are run by hand, never by the test suites.
export default defineConfig({ test: { include: ['bench/probes/*.test.ts'], environment: 'node', testTimeout: 300_000 } });

import { defineConfig } from 'vitest/config';
import base from '../../vitest.config.ts';

// The local request size report: run by hand (bench/local-request-size), never by the test suites.
export default defineConfig({ ...base, test: { ...base.test, include: ['bench/local-request/size.test.ts'] } });

// @vitest-environment node
// The benchmarks run by hand take only their own files: a config that extends the unit one would
// also take every project of it, and run the whole unit suite under the benchmark's name.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const ROOT = fileURLToPath(new URL('..', import.meta.url));

describe('hand-run benchmark configs', () => {
  it.each([
    ['bench/local-request/vitest.config.ts', ['bench/local-request/prefix.test.ts', 'bench/local-request/size.test.ts']],
    ['bench/probe.config.ts', ['bench/probes/hidden-timers.test.ts', 'bench/probes/used-session.test.ts']],
    ['bench/heavy/heavy.config.ts', ['bench/heavy/figures.ts']],
  ])('%s collects only its own files', (config, files) => {
    const r = spawnSync('npx', ['vitest', 'list', '--config', config, '--filesOnly'], { cwd: ROOT, encoding: 'utf8' });
    expect(r.status, r.stderr).toBe(0);
    expect(r.stdout.split('\n').filter((l) => l.endsWith('.ts')).sort()).toEqual(files);
  });
});

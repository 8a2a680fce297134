// @vitest-environment node
// The suites' worker pool waits for a worker whose boot takes longer than the runner allows its own
// (about a minute), as every boot does on a machine loaded many times over; one that cannot boot still
// fails its files, with the reason.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const CONFIG = 'scripts/fixtures/slow-worker/vitest.config.ts';
// Past the runner's own limit on a worker's start.
const SLOW_BOOT_MS = 65_000;

function runFixture(env: Record<string, string>): Promise<{ code: number | null; out: string }> {
  return new Promise((resolve) => {
    const child = spawn('npx', ['vitest', 'run', '--config', CONFIG, '--reporter=verbose'], { cwd: ROOT, env: { ...process.env, ...env } });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('close', (code) => resolve({ code, out }));
  });
}

// The fixture's one worker is held for more than a minute before it may start; the limit below is
// that minute plus what starting the runner twice takes on a busy machine.
it('a worker slower to boot than the runner allows runs its file; the stock pool fails it unrun; a broken boot fails', { timeout: 400_000 }, async () => {
  const [patient, stock, broken] = await Promise.all([
    runFixture({ SLOW_BOOT_MS: String(SLOW_BOOT_MS) }),
    runFixture({ SLOW_BOOT_MS: String(SLOW_BOOT_MS), PLAIN_POOL: '1' }),
    runFixture({ SLOW_BOOT_MS: '0', BOOT_EXIT: '3' }),
  ]);
  expect(patient.code, patient.out).toBe(0);
  expect(patient.out).toMatch(/1 passed/);
  expect(stock.code).not.toBe(0);
  expect(stock.out).toMatch(/Timeout waiting for worker to respond/);
  expect(broken.code).not.toBe(0);
  expect(broken.out).toMatch(/Worker patient-forks emitted error|exited unexpectedly/);
});

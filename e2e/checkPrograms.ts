// Before any end-to-end test: every program the suites start is here (the list: scripts/programs),
// or the run stops at once, naming what is missing and its package, instead of failing later in
// some test with a message that says nothing about a missing program.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export default function setup(): void {
  const check = fileURLToPath(new URL('../scripts/check-programs', import.meta.url));
  const r = spawnSync(check, [], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr.trim() || `${check}: ${r.error?.message ?? `exit ${r.status}`}`);
}

// @vitest-environment node
// The seeded three-device run (web/account/sync/seededRun.ts) over many seeds: reports how many runs
// ended with devices that disagree or kept pushing, and how many writes lost to a value their device
// had already seen; both must be none. Run by hand:
//   npx vitest run --config bench/sync/seeds.config.ts          (300 seeds from 1)
//   SEEDS=1000 FIRST_SEED=5000 npx vitest run --config bench/sync/seeds.config.ts
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startFake, type Client } from '../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../tools/fake-cloud/server.mjs';
import { runSeed } from '../../web/account/sync/seededRun';

const SEEDS = Number(process.env.SEEDS ?? 300);
const FIRST = Number(process.env.FIRST_SEED ?? 1);

let fake: FakeCloud;
let control: Client;
beforeAll(async () => ({ fake, client: control } = await startFake()));
afterAll(() => fake.close());

it(`${SEEDS} seeded runs of three devices converge`, async () => {
  const diverged: Array<{ seed: number; first: string }> = [];
  const lost: Array<{ seed: number; first: string; count: number }> = [];
  let operations = 0;
  let pushed = 0;
  let restarts = 0;
  for (let seed = FIRST; seed < FIRST + SEEDS; seed++) {
    const result = await runSeed(fake, control, seed);
    operations += result.operations;
    pushed += result.pushed;
    restarts += result.restarts;
    if (result.divergences.length) diverged.push({ seed, first: result.divergences[0] });
    if (result.lostWrites.length) lost.push({ seed, first: result.lostWrites[0], count: result.lostWrites.length });
  }
  const lostTotal = lost.reduce((n, l) => n + l.count, 0);
  console.info(
    `[sync seeds] seeds ${FIRST}..${FIRST + SEEDS - 1}: ${SEEDS} runs, ${operations} operations, ${restarts} restarts, ${pushed} changes pushed, ` +
      `${diverged.length} divergences, ${lostTotal} lost writes`,
  );
  for (const d of diverged) console.info(`[sync seeds] seed ${d.seed} diverged: ${d.first}`);
  for (const l of lost) console.info(`[sync seeds] seed ${l.seed} lost ${l.count}: ${l.first}`);
  expect(diverged).toEqual([]);
  expect(lost).toEqual([]);
});

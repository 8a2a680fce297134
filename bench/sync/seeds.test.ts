// @vitest-environment node
// The seeded three-device run (web/account/sync/seededRun.ts) over many seeds: reports how many runs
// ended with devices that disagree or kept pushing, which must be none. Run by hand:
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
  let operations = 0;
  let pushed = 0;
  for (let seed = FIRST; seed < FIRST + SEEDS; seed++) {
    const result = await runSeed(fake, control, seed);
    operations += result.operations;
    pushed += result.pushed;
    if (result.divergences.length) diverged.push({ seed, first: result.divergences[0] });
  }
  console.info(`[sync seeds] seeds ${FIRST}..${FIRST + SEEDS - 1}: ${SEEDS} runs, ${operations} operations, ${pushed} changes pushed, ${diverged.length} divergences`);
  for (const d of diverged) console.info(`[sync seeds] seed ${d.seed}: ${d.first}`);
  expect(diverged).toEqual([]);
});

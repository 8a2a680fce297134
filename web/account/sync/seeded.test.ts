// @vitest-environment node
// Three devices of one account, seeded random runs over the fake cloud (see seededRun.ts), with
// overlapping flushes, lost answers and devices ending mid-flush or mid-merge: after the faults stop
// and every device has flushed, whole records agree everywhere, nothing is pushed any more, and no
// write lost to a value its device had already seen. The benchmark under bench/ runs a few hundred
// seeds; these few stay in the suite.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFake, type Client } from '../../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../../tools/fake-cloud/server.mjs';
import { runSeed } from './seededRun';

let fake: FakeCloud;
let control: Client;
beforeAll(async () => ({ fake, client: control } = await startFake()));
afterAll(() => fake.close());

describe('three devices, seeded runs with skewed clocks and a failing service', () => {
  it.each([7, 10, 19, 21, 28, 30, 31, 42, 101, 2024, 31337])('seed %i: every device ends with the same records, stops pushing, and lost no write', async (seed) => {
    const result = await runSeed(fake, control, seed);
    expect(result.divergences.join('\n'), `seed ${seed}`).toBe('');
    expect(result.lostWrites.join('\n'), `seed ${seed}`).toBe('');
  });
});

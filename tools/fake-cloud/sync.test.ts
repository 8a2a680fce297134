// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFake, subOf, type Client } from './harness';
import type { FakeCloud } from './server.mjs';

let fake: FakeCloud;
let client: Client;
let token: string;
beforeAll(async () => ({ fake, client } = await startFake()));
afterAll(() => fake.close());
beforeEach(async () => {
  await client.control('reset', {});
  token = (await client.login('13812345678')).accessToken;
});

const change = (i: number, extra: Record<string, unknown> = {}) => ({
  kind: 'todo',
  itemId: `d1:i${i}`,
  fields: { title: `买牛奶 ${i}` },
  fieldTs: { title: [1_765_000_000_000 + i, 'd1'] },
  ...extra,
});
const push = (changes: unknown[], tok = token) => client.call('/v1/sync/push', { body: { device: 'd1', changes }, token: tok });
const pull = (since: number | string, limit: number | string, tok = token) =>
  client.call(`/v1/sync/pull?since=${since}&limit=${limit}`, { token: tok });

describe('push', () => {
  it('stores the changes and answers the service time', async () => {
    const before = Date.now();
    const answer = await push([change(1), change(2, { deletedAt: 1_765_000_000_500, fields: {}, fieldTs: {} })]);
    expect(answer.status).toBe(200);
    expect(answer.body.now).toBeGreaterThanOrEqual(before);
    expect(Object.keys(answer.body)).toEqual(['now']);
  });

  it('refuses the whole push and names each bad change as "changes.<i>." joined by ";"', async () => {
    const answer = await push([
      change(0),
      change(1, { kind: 'prefs' }),
      change(2),
      change(3, { fields: { secret: 1 }, fieldTs: { secret: [1, 'd1'] } }),
      change(4, { fieldTs: {} }),
      change(5, { fieldTs: { title: [1, ''] } }),
      change(6, { deletedAt: 'yesterday' }),
      change(7, { itemId: '' }),
    ]);
    expect(answer.status).toBe(400);
    expect(answer.body.code).toBe('BAD_REQUEST');
    const parts = answer.body.message.split(';');
    expect(parts.map((p: string) => p.split(':')[0])).toEqual([
      'changes.1.kind',
      'changes.3.fields.secret',
      'changes.4.fieldTs.title',
      'changes.5.fieldTs.title',
      'changes.6.deletedAt',
      'changes.7.itemId',
    ]);
    expect((await pull(0, 500)).body.items).toEqual([]); // nothing of it was kept
  });

  it.each([
    ['no device', { changes: [] }],
    ['changes not a list', { device: 'd1', changes: {} }],
    ['too many changes', { device: 'd1', changes: Array.from({ length: 501 }, (_, i) => change(i)) }],
  ])('refuses %s', async (_name, body) => {
    const answer = await client.call('/v1/sync/push', { body, token });
    expect(answer.status).toBe(400);
    expect(answer.body.message).not.toMatch(/^changes\.\d+\./); // not a per-change refusal
  });

  it('needs the bearer token', async () => {
    const answer = await client.call('/v1/sync/push', { body: { device: 'd1', changes: [] } });
    expect(answer.status).toBe(401);
  });
});

describe('pull', () => {
  it('pages by seq with the cursor and the limit; items carry their seq', async () => {
    await push(Array.from({ length: 500 }, (_, i) => change(i)));
    await push(Array.from({ length: 3 }, (_, i) => change(500 + i)));
    const page1 = await pull(0, 500);
    expect(page1.body.items).toHaveLength(500);
    expect(page1.body.items[0]).toEqual({ ...change(0), seq: 1 });
    const page2 = await pull(page1.body.items.at(-1).seq, 500);
    expect(page2.body.items.map((c: { seq: number }) => c.seq)).toEqual([501, 502, 503]);
    expect((await pull(503, 500)).body).toEqual({ now: expect.any(Number), items: [] });
    expect((await pull(0, 1)).body.items).toHaveLength(1);
  });

  it('keeps deletions and field clocks as pushed', async () => {
    const deletion = { kind: 'goal', itemId: 'd2:g1', fields: {}, fieldTs: {}, deletedAt: 1_765_000_000_000 };
    await push([deletion]);
    expect((await pull(0, 10)).body.items).toEqual([{ ...deletion, seq: 1 }]);
  });

  it.each([
    ['-1', '10'],
    ['1.5', '10'],
    ['0', '0'],
    ['0', '1001'],
    ['x', '10'],
  ])('refuses since=%s limit=%s', async (since, limit) => {
    expect((await pull(since, limit)).status).toBe(400);
  });

  it("keeps each account's changes apart", async () => {
    await push([change(1)]);
    const other = (await client.login('han.mei@example.com')).accessToken;
    expect((await pull(0, 10, other)).body.items).toEqual([]);
    const log = await client.control(`sync?sub=${subOf(token)}`);
    expect(log.items).toHaveLength(1);
  });

  it('answers the service time with the clock skew', async () => {
    await client.control('clock', { skewMs: 40_000 });
    const { now } = (await pull(0, 1)).body;
    expect(now - Date.now()).toBeGreaterThan(39_000);
  });
});

describe('purge', () => {
  it('removes the account\'s records, answers how many, and keeps seqs counting', async () => {
    await push([change(1), change(2)]);
    const purged = await client.call('/v1/sync/purge', { method: 'POST', token });
    expect(purged.body).toEqual({ deleted: 2 });
    expect((await pull(0, 10)).body.items).toEqual([]);
    await push([change(3)]);
    expect((await pull(0, 10)).body.items.map((c: { seq: number }) => c.seq)).toEqual([3]);
  });
});

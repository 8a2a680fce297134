import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';
import type { MemoryFact } from './model';

// The store and its id counter are module-wide: every test loads them fresh.
const T0 = new Date('2026-09-05T09:00:00+08:00').getTime();
const DAY = 86_400_000;
let M: typeof import('./index');
let ports: typeof import('../ports/memorySource');
let sync: typeof import('../../account/sync/memoryPort');
let repo: FakeKv;
let warn: ReturnType<typeof vi.spyOn>;

async function load(stored?: unknown, hydrate = true) {
  vi.resetModules();
  M = await import('./index');
  ports = await import('../ports/memorySource');
  sync = await import('../../account/sync/memoryPort');
  repo = fakeKv(stored === undefined ? {} : { memories: stored });
  if (hydrate) await M.hydrateMemory(repo);
}
const facts = () => get(M.memoryState).facts;
const settle = () => vi.advanceTimersByTimeAsync(0);
const stored = () => repo.data.get('memories') as MemoryFact[];
const fact = (id: string, text: string, extra: Partial<MemoryFact> = {}): MemoryFact => ({ id, text, createdAt: new Date(T0).toISOString(), ...extra });

fixedClockQuietConsole(T0, (spy) => (warn = spy));

describe('hydrate', () => {
  it('nothing stored: an empty list, saved once', async () => {
    await load();
    await settle();
    expect(get(M.memoryState)).toEqual({ facts: [], hydrated: true });
    expect(stored()).toEqual([]);
  });

  it('keeps usable facts in order and drops broken or repeated ones', async () => {
    await load([fact('m1', '叫我小王'), { id: 7, text: 'x' }, { id: 'm2' }, fact('m1', '重复'), { id: 'm3', text: '没有时间' }]);
    expect(facts().map((f) => [f.id, f.text, f.createdAt])).toEqual([
      ['m1', '叫我小王', new Date(T0).toISOString()],
      ['m3', '没有时间', ''],
    ]);
    expect(repo.sets).toEqual([]);
  });

  it('a failed read leaves the store read-only for the run: writes refused, nothing saved over the facts', async () => {
    await load(undefined, false);
    repo.data.set('memories', [fact('m1', '对花生过敏')]);
    repo.failGet = true;
    const error = vi.spyOn(console, 'error');
    await M.hydrateMemory(repo);
    expect(error).toHaveBeenCalledWith('[memory] 读取失败,本次进入只读', expect.any(Error));
    expect(M.MemoryStore.get().hydrated).toBe(false);
    expect(M.MemoryStore.add('新的一条')).toBeNull();
    expect(M.MemoryStore.update('m1', '改')).toBe(false);
    expect(M.MemoryStore.remove('m1')).toBeNull();
    expect(M.MemoryStore.restore(fact('m9', '回来'))).toBe(false);
    await M.MemoryStore.applySync([fact('m5', '同步来的')]);
    await M.flushMemory();
    await settle();
    expect(warn).toHaveBeenCalledWith('[memory] 还没读完就想写,已拦下');
    expect(repo.sets).toEqual([]);
    expect(stored()).toEqual([fact('m1', '对花生过敏')]);
  });
});

describe('actions', () => {
  it('add trims, keeps the first 200 characters, puts the fact first and saves', async () => {
    await load([fact('m1', '旧的')]);
    const long = '  ' + '长'.repeat(250) + '  ';
    const added = M.MemoryStore.add(long)!;
    await settle();
    expect(added.text).toBe('长'.repeat(200));
    expect(added.id).toMatch(/^m\d+$/);
    expect(added.createdAt).toBe(new Date(T0).toISOString());
    expect(added).not.toHaveProperty('source');
    expect(facts().map((f) => f.id)).toEqual([added.id, 'm1']);
    expect(stored()[0].text).toBe('长'.repeat(200));
  });

  it('a blank add does nothing and says so', async () => {
    await load();
    await settle();
    repo.sets.length = 0;
    expect(M.MemoryStore.add('   ')).toBeNull();
    await settle();
    expect(facts()).toEqual([]);
    expect(repo.sets).toEqual([]);
  });

  it.each([
    ['最近工作压力很大', 'worry'],
    ['叫我小王就好', 'profile'],
    ['每天几点睡都不一定,压力大', 'profile'],
    ['女儿在上小学', 'people'],
    ['为搬家发愁', 'worry'],
  ])('the category of 「%s」 is %s', async (text, category) => {
    await load();
    expect(M.MemoryStore.add(text)!.category).toBe(category);
  });

  it('a given category and source are kept; ids never repeat one in use', async () => {
    await load();
    const a = M.MemoryStore.add('对花生过敏', { category: 'profile', source: { at: '2026-09-01T00:00:00.000Z', kind: 'observed' } })!;
    expect(a).toMatchObject({ category: 'profile', source: { at: '2026-09-01T00:00:00.000Z', kind: 'observed' } });
    const next = Number(a.id.slice(1)) + 1;
    await M.MemoryStore.applySync([fact(`m${next}`, '同步来的'), a]);
    const b = M.MemoryStore.add('又一条')!;
    expect(b.id).not.toBe(`m${next}`);
    expect(new Set(facts().map((f) => f.id)).size).toBe(3);
  });

  it('update replaces the text (trimmed, cut to 200); a blank text keeps the old one; an unknown id answers false', async () => {
    await load([fact('m1', '旧的')]);
    expect(M.MemoryStore.update('m1', '  新的  ')).toBe(true);
    expect(facts()[0].text).toBe('新的');
    expect(M.MemoryStore.update('m1', '   ')).toBe(true);
    expect(facts()[0].text).toBe('新的');
    M.MemoryStore.update('m1', '字'.repeat(300));
    expect(facts()[0].text).toHaveLength(200);
    expect(M.MemoryStore.update('m404', '什么')).toBe(false);
    await settle();
    expect(stored()[0].text).toHaveLength(200);
  });

  it('remove then restore brings back the old id, text, category and source, first; restore of a present id changes nothing', async () => {
    const original = fact('m2', '女儿叫朵朵', { category: 'people', source: { at: '2026-08-01T00:00:00.000Z', kind: 'observed' } });
    await load([fact('m1', '叫我小王', { category: 'profile' }), original]);
    const gone = M.MemoryStore.remove('m2')!;
    expect(gone).toEqual(original);
    expect(M.MemoryStore.remove('m2')).toBeNull();
    expect(M.MemoryStore.restore(gone)).toBe(true);
    expect(facts()[0]).toEqual(original);
    expect(M.MemoryStore.restore({ ...original, text: '别的' })).toBe(true);
    expect(facts().filter((f) => f.id === 'm2')).toEqual([original]);
    await settle();
    expect(stored()[0]).toEqual(original);
  });

  it('saves run in call order, and a failed save keeps the list in memory', async () => {
    await load();
    await settle();
    repo.failSet = true;
    M.MemoryStore.add('第一条');
    await settle();
    repo.failSet = false;
    M.MemoryStore.add('第二条');
    await settle();
    expect(stored().map((f) => f.text)).toEqual(['第二条', '第一条']);
  });
});

describe('worry fading', () => {
  const worry = (ageDays: number) => fact('m1', '担心考试', { category: 'worry', createdAt: new Date(T0 - ageDays * DAY).toISOString() });
  it.each([
    [0, 30, false],
    [29.5, 1, false],
    [30, 0, true],
    [45, 0, true],
  ])('a worry %s days old has %s days left (faded %s)', async (age, left, faded) => {
    await load();
    expect(M.worryDaysLeft(worry(age), T0)).toBe(left);
    expect(M.isFaded(worry(age), T0)).toBe(faded);
  });

  it('other facts never fade; a fact without category counts as people', async () => {
    await load();
    const old = fact('m1', '女儿叫朵朵', { createdAt: new Date(T0 - 400 * DAY).toISOString() });
    expect(M.worryDaysLeft(old, T0)).toBeUndefined();
    expect(M.isFaded(old, T0)).toBe(false);
    expect(M.categoryOf(old)).toBe('people');
    expect(M.MEMORY_CATEGORIES.map((c) => c.label)).toEqual(['称呼与作息', '在意的人和事', '近期烦恼']);
  });
});

describe('wiring', () => {
  it('the assistant reads and writes through the store; an unread store throws instead of showing none', async () => {
    await load(undefined, false);
    M.registerMemoryStore();
    expect(() => ports.memorySource().facts()).toThrow(M.MEMORY_UNREAD_TEXT);
    await M.hydrateMemory(repo);
    ports.memorySource().add('叫我小王');
    expect(ports.memorySource().facts().map((f) => f.text)).toEqual(['叫我小王']);
  });

  it('synchronisation sees the facts, replaces them and hears only list replacements', async () => {
    await load(undefined, false);
    M.registerMemoryStore();
    const port = sync.memoryPort()!;
    const hydratedSeen = vi.fn();
    port.onHydrated!(hydratedSeen);
    expect(port.hydrated()).toBe(false);
    await M.hydrateMemory(repo);
    expect(port.hydrated()).toBe(true);
    expect(hydratedSeen).toHaveBeenCalledTimes(1);
    const changed = vi.fn();
    const stop = port.subscribe(changed);
    expect(changed).not.toHaveBeenCalled();
    await port.applySync([fact('m7', '同步来的')] as never);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(port.facts()).toEqual([fact('m7', '同步来的')]);
    expect(stored()).toEqual([fact('m7', '同步来的')]);
    stop();
    M.MemoryStore.add('x');
    expect(changed).toHaveBeenCalledTimes(1);
  });
});

import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { loadTools, warmTools } from './testPorts';

const T0 = new Date('2026-09-05T09:00:00+08:00').getTime();
fixedClockQuietConsole(T0);
beforeAll(warmTools);

const facts = (n: number) => Array.from({ length: n }, (_, i) => ({ id: 'm' + (100 + i), text: '事实' + i, createdAt: new Date(T0 - i * 60_000).toISOString() }));

describe('memory search', () => {
  it.each([
    // [stored, args, model text start, note, item count]
    [12, { asked: true, topK: 5 }, '我记着 12 条,这是最近的 5 条(只取了前 5 条):\n[id=m100] 事实0', '找到 5 条 / 共 12 条', 5],
    [3, { asked: false }, '我记着 3 条,这是最近的 3 条:\n[id=m100] 事实0', '找到 3 条 / 共 3 条', 3],
    [12, { asked: true, query: '事实1' }, '我记着 12 条,这是按「事实1」找出的 3 条:', '找到 3 条 / 共 12 条', 3],
    [0, { asked: true }, '还没有记着任何事', '没有找到 / 共 0 条', 0],
    [4, { asked: true, query: '猫' }, '我记着 4 条,按「猫」没找到', '没有找到 / 共 4 条', 0],
  ] as Array<[number, { asked: boolean; topK?: number; query?: string }, string, string, number]>)('%i facts, %j', async (n, args, head, note, count) => {
    const k = await loadTools({ memories: facts(n) });
    const r = await k.run('memory', { action: 'search', ...args });
    expect(k.text(r).startsWith(head)).toBe(true);
    expect(r.details.display).toMatchObject({ kind: 'memory', action: 'search', asked: args.asked, note });
    expect(r.details.display.items).toHaveLength(count);
    expect(r.details.hits).toHaveLength(count);
    expect(r.details.display.title).toBe(args.query ? '记忆:' + args.query : '记忆');
  });

  it('five hits of twelve list five lines after the colon', async () => {
    const k = await loadTools({ memories: facts(12) });
    const lines = k.text(await k.run('memory', { action: 'search', asked: true, topK: 5 })).split('\n');
    expect(lines).toHaveLength(6);
    expect(lines.slice(1)).toEqual(['[id=m100] 事实0', '[id=m101] 事实1', '[id=m102] 事实2', '[id=m103] 事实3', '[id=m104] 事实4']);
  });

  it('without a total the text never calls the hits all there is', async () => {
    const k = await loadTools({ memories: facts(2) });
    k.repo.countMemory = async () => {
      throw new Error('no count');
    };
    const r = await k.run('memory', { action: 'search', asked: true });
    expect(k.text(r)).toBe('这是最近的 2 条(总共多少条我这儿拿不到,别说成全部):\n[id=m100] 事实0\n[id=m101] 事实1');
    expect(r.details.display.note).toBe('找到 2 条');
  });

  it('a search without asked is a protocol error', async () => {
    const k = await loadTools({ memories: facts(2) });
    const r = await k.run('memory', { action: 'search' });
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(k.text(r)).toContain('query/search 必须带 asked');
  });
});

describe('memory writes', () => {
  it.each([
    [{ action: 'add' }, '缺少要记住的内容'],
    [{ action: 'add', content: '   ' }, '缺少要记住的内容'],
    [{ action: 'update', content: 'x' }, '缺少 id'],
    [{ action: 'update', id: 'm100' }, '缺少新的内容'],
    [{ action: 'delete' }, '缺少 id'],
  ])('%j is a protocol error that asks nothing and writes nothing', async (args, text) => {
    const k = await loadTools({ memories: facts(1) });
    const r = await k.run('memory', args);
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(k.text(r)).toBe(text);
    expect(k.confirms).toEqual([]);
    expect(k.M.MemoryStore.get().facts).toHaveLength(1);
  });

  it('add asks first, stores the confirmed text, and its undo removes the new fact', async () => {
    const k = await loadTools({ confirm: (d) => ({ accepted: true, final: { ...d, title: '对花生过敏(严重)' } }) });
    const r = await k.run('memory', { action: 'add', content: '对花生过敏' });
    expect(k.confirms).toEqual([{ kind: 'memory', title: '对花生过敏' }]);
    const id = r.details.id as string;
    expect(k.text(r)).toBe('已记住:对花生过敏(严重)');
    expect(r.details.display).toEqual({ kind: 'memory', action: 'create', title: '对花生过敏(严重)', undo: { kind: 'memory', id, op: 'remove' } });
    expect(k.M.MemoryStore.get().facts[0]).toMatchObject({ id, text: '对花生过敏(严重)' });
    expect(k.M.MemoryStore.get().facts[0]).not.toHaveProperty('source');
  });

  it('a fact longer than the store keeps shows on the receipt and to the model as it was stored', async () => {
    const long = '我'.repeat(250);
    const k = await loadTools({ memories: facts(1) });
    const add = await k.run('memory', { action: 'add', content: long });
    const kept = k.M.MemoryStore.get().facts[0].text;
    expect(kept).toBe('我'.repeat(200));
    expect(k.text(add)).toBe('已记住:' + kept);
    expect(add.details.display.title).toBe(kept);
    const up = await k.run('memory', { action: 'update', id: 'm100', content: '你'.repeat(250) });
    expect(up.details.display.title).toBe('你'.repeat(200));
  });

  it('in privacy mode the add tells the model the fact will go to the cloud with the chat', async () => {
    const k = await loadTools({ privacy: true });
    expect(k.text(await k.run('memory', { action: 'add', content: '叫我小王' }))).toBe('已记住:叫我小王(这条以后会随对话发给云端)');
  });

  it.each([
    ['add', { content: '叫我小王' }, '用户没有让我记住这条', { kind: 'memory', action: 'create', title: '叫我小王', declined: true }],
    ['update', { id: 'm100', content: '新的' }, '用户没有采纳这次修改', { kind: 'memory', action: 'update', title: '新的', declined: true }],
    ['delete', { id: 'm100' }, '用户保留了这条记忆', { kind: 'memory', action: 'delete', title: '这条记忆', declined: true }],
  ])('a declined %s changes nothing', async (action, args, text, display) => {
    const k = await loadTools({ memories: facts(1), confirm: () => ({ accepted: false }) });
    const r = await k.run('memory', { action, ...args });
    expect(k.text(r)).toBe(text);
    expect(r.details).toEqual({ declined: true, display });
    expect(k.M.MemoryStore.get().facts).toEqual(facts(1));
  });

  it('update keeps the old text in its undo; delete keeps the whole fact, and undoing it restores id, text, category and source', async () => {
    const stored = [{ id: 'm7', text: '女儿叫朵朵', createdAt: '2026-08-01T00:00:00.000Z', category: 'people', source: { at: '2026-08-01T00:00:00.000Z', kind: 'observed' } }];
    const k = await loadTools({ memories: stored });
    const up = await k.run('memory', { action: 'update', id: 'm7', content: '女儿叫朵朵,上三年级' });
    expect(k.text(up)).toBe('已更新这条记忆');
    expect(up.details.display.undo).toEqual({ kind: 'memory', id: 'm7', op: 'patch', patch: { text: '女儿叫朵朵' } });
    expect(k.confirms.at(-1)).toEqual({ kind: 'memory', title: '女儿叫朵朵,上三年级' });
    const del = await k.run('memory', { action: 'delete', id: 'm7' });
    expect(k.text(del)).toBe('已忘掉这条');
    expect(k.confirms.at(-1)).toEqual({ kind: 'memory', title: '忘掉这条记忆' });
    const undo = del.details.display.undo;
    expect(undo).toMatchObject({ kind: 'memory', id: 'm7', op: 'restore' });
    expect(k.M.MemoryStore.get().facts).toEqual([]);
    k.M.MemoryStore.restore(undo.patch);
    expect(k.M.MemoryStore.get().facts).toEqual([{ ...stored[0], text: '女儿叫朵朵,上三年级' }]);
  });

  it.each([
    ['update', '改', '没能改那条记忆 —— 什么都没动'],
    ['delete', '忘', '没能忘那条记忆 —— 什么都没动'],
  ])('%s of an unknown id says nothing was %s and how to find the id', async (action, verb, user) => {
    const k = await loadTools({ memories: facts(1) });
    const r = await k.run('memory', { action, id: 'm404', content: '随便' });
    expect(r.details).toEqual({ error: true, userMessage: user });
    expect(k.text(r)).toContain(`这条记忆没被${verb}到`);
    expect(k.text(r)).toContain('memory(action=search)');
    expect(k.M.MemoryStore.get().facts).toEqual(facts(1));
  });

  it('a store that could not be read reports every write as failed, never as remembered', async () => {
    const k = await loadTools({ memoryRead: false });
    const add = await k.run('memory', { action: 'add', content: '叫我小王' });
    expect(add.details.error).toBe(true);
    expect(add.details.display).toMatchObject({ kind: 'memory', action: 'create', title: '叫我小王', undoable: false });
    expect(k.text(add)).toContain('记忆没读出来');
    const del = await k.run('memory', { action: 'delete', id: 'm1' });
    expect(del.details.error).toBe(true);
    expect(k.failures.map((f) => f.place)).toEqual(['memory', 'memory']);
  });
});

import { describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import type { AgentMessage } from '../agent/types';
import { loadTools } from '../tools/testPorts';
import { EXTRACTION_INSTRUCTION, extractMemories, factsOfAnswer, transcriptOf } from './extract';

fixedClockQuietConsole(new Date('2026-09-05T09:00:00+08:00').getTime());

const user = (text: string, extra: Record<string, unknown> = {}): AgentMessage => ({ role: 'user', content: text, timestamp: 0, ...extra }) as AgentMessage;
const bot = (text: string): AgentMessage => ({ role: 'assistant', content: [{ type: 'text', text }], timestamp: 0 }) as unknown as AgentMessage;
const LONG = [user('我对花生过敏,而且我女儿叫朵朵,今年上三年级'), bot('记下了,朵朵三年级了呀')];

describe('transcript and answer', () => {
  it('keeps the last twelve lines of user and assistant text, without private messages or empty ones', () => {
    const many = Array.from({ length: 14 }, (_, i) => user('第' + i + '句'));
    const t = transcriptOf([...many, user('秘密', { private: true }), bot(''), bot('好的')]);
    const lines = t.split('\n');
    expect(lines).toHaveLength(12);
    expect(lines[0]).toBe('用户:第3句');
    expect(lines.at(-1)).toBe('Mivo:好的');
    expect(t).not.toContain('秘密');
  });

  it.each([
    ['无', [], []],
    ['- 对花生过敏\n2. 女儿叫朵朵\n* 喜欢喝咖啡', [], ['对花生过敏', '女儿叫朵朵']],
    ['女儿叫朵朵\n女儿 叫 朵朵\n爱喝茶', [], ['女儿叫朵朵', '爱喝茶']],
    ['对花生过敏\n喜欢猫', ['他对花生过敏,很严重'], ['喜欢猫']],
    ['过敏', ['对花生过敏'], []],
    ['长'.repeat(61) + '\n短的一条', [], ['短的一条']],
    ['、、 1.  周末爱爬山 ', [], ['周末爱爬山']],
    // "Nothing" in other words writes nothing, and what explains it is no fact either.
    ['无。', [], []],
    ['暂无', [], []],
    ['(无)', [], []],
    ['没有值得记的。', [], []],
    ['没有新的事实。', [], []],
    ['无。\n(这段对话只有一次性的日程)', [], []],
    ['None', [], []],
    // A lead-in is no fact; the facts after it are.
    ['以下是值得记住的事实:\n- 对花生过敏', [], ['对花生过敏']],
    ['## 用户的事实\n女儿叫朵朵。', [], ['女儿叫朵朵']],
    // A fact that denies something is still a fact.
    ['没有孩子', [], ['没有孩子']],
    ['没有记账的习惯', [], ['没有记账的习惯']],
  ])('answer %j with known %j', (answer, known, facts) => {
    expect(factsOfAnswer(answer, known)).toEqual(facts);
  });
});

describe('extractMemories', () => {
  it('a transcript under twenty characters asks nothing', async () => {
    const k = await loadTools();
    const complete = vi.fn(async () => '对花生过敏');
    expect(await extractMemories({ messages: [user('你好'), bot('你好呀')], known: [], complete, ports: k.ports })).toEqual([]);
    expect(complete).not.toHaveBeenCalled();
  });

  it('sends the transcript, the known facts and the instruction; writes at most two observed facts with one receipt', async () => {
    const k = await loadTools({ memories: [{ id: 'm1', text: '叫我小王', createdAt: '2026-08-01T00:00:00.000Z' }] });
    const cards = vi.fn();
    k.ports.receipt = { cards };
    const complete = vi.fn(async (_input: string) => '对花生过敏\n女儿叫朵朵\n朵朵上三年级');
    const ids = await extractMemories({ messages: LONG, known: ['叫我小王'], complete, ports: k.ports });
    expect(complete.mock.calls[0][0]).toBe(
      '用户:我对花生过敏,而且我女儿叫朵朵,今年上三年级\nMivo:记下了,朵朵三年级了呀\n\n# 你记得的事(不要重复抽取)\n- 叫我小王\n\n' + EXTRACTION_INSTRUCTION,
    );
    expect(ids).toHaveLength(2);
    const facts = k.M.MemoryStore.get().facts;
    expect(facts.map((f) => [f.text, f.source?.kind])).toEqual([
      ['女儿叫朵朵', 'observed'],
      ['对花生过敏', 'observed'],
      ['叫我小王', undefined],
    ]);
    expect(cards).toHaveBeenCalledWith('顺手记下了 2 条 —— 卡上有撤销', [
      { kind: 'memory', action: 'create', title: '对花生过敏', undo: { kind: 'memory', id: ids[0], op: 'remove' } },
      { kind: 'memory', action: 'create', title: '女儿叫朵朵', undo: { kind: 'memory', id: ids[1], op: 'remove' } },
    ]);
  });

  it.each([[null], ['无']])('an answer of %j adds nothing', async (answer) => {
    const k = await loadTools();
    expect(await extractMemories({ messages: LONG, known: [], complete: async () => answer, ports: k.ports })).toEqual([]);
    expect(k.M.MemoryStore.get().facts).toEqual([]);
  });

  it('a memory store that could not be read gets no fact and no card', async () => {
    const k = await loadTools({ memoryRead: false });
    const cards = vi.fn();
    k.ports.receipt = { cards };
    await expect(extractMemories({ messages: LONG, known: [], complete: async () => '对花生过敏', ports: k.ports })).rejects.toThrow();
    expect(cards).not.toHaveBeenCalled();
  });
});

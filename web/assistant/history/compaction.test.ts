import { describe, expect, it, vi } from 'vitest';
import { zeroUsage, type AgentMessage } from '../agent';
import {
  capAgentMessages,
  classifyToolOutcome,
  compactHistory,
  ELISION,
  jsonBytes,
  keepPrivate,
  LOCAL_SUMMARY_ROOM,
  localMessageTokens,
  messageText,
  privateSummary,
  SUMMARY_PREFIX,
  visibleFailureText,
} from './compaction';

const user = (text: string): AgentMessage => ({ role: 'user', content: text, timestamp: 1 });
const reply = (text: string, totalTokens = 0): AgentMessage => ({
  role: 'assistant',
  content: [{ type: 'text', text }],
  api: 'x',
  provider: 'x',
  model: 'x',
  usage: { ...zeroUsage(), totalTokens },
  stopReason: 'stop',
  timestamp: 1,
});
const result = (text: string): AgentMessage => ({ role: 'toolResult', toolCallId: 'c', toolName: 'item', content: [{ type: 'text', text }], details: {}, isError: false, timestamp: 1 });
const summarise = vi.fn(async () => '用户每周五开周会');

describe('history compaction', () => {
  it('never compacts five messages, however large', async () => {
    const five = [user('a'), reply('b'), user('c'), result('x'.repeat(200_000)), reply('d')];
    expect((await compactHistory(five, summarise)).compacted).toBe(false);
  });

  it('six messages over the size wall keep a recent part that starts with a user message', async () => {
    const six = [user('你好'), reply('在'), user('看下周'), result('结'.repeat(27_000)), reply('好的'), user('再加一个')];
    expect(jsonBytes(six)).toBeGreaterThan(80_000);
    const r = await compactHistory(six, summarise);
    expect(r.compacted).toBe(true);
    if (!r.compacted) return;
    expect(r.messages[0]).toMatchObject({ role: 'user', content: SUMMARY_PREFIX + '用户每周五开周会' });
    const recent = r.messages.slice(1);
    expect(recent[0].role).toBe('user');
    expect(recent).toEqual(six.slice(six.length - recent.length));
    expect(summarise).toHaveBeenLastCalledWith(six.slice(0, six.length - recent.length), expect.stringContaining('压缩成简明摘要'));
  });

  it('does not compact when the recent part holds no user message, or the summary is blank', async () => {
    const noUser = [user('你好'), result('结'.repeat(27_000)), reply('a'), reply('b'), reply('c'), reply('d')];
    expect((await compactHistory(noUser, summarise)).compacted).toBe(false);
    const six = [user('你好'), reply('在'), user('看下周'), result('结'.repeat(27_000)), reply('好的'), user('再加一个')];
    expect((await compactHistory(six, async () => '  \n')).compacted).toBe(false);
  });

  it('compacts a history under the size wall when its last usage report crosses the token window', async () => {
    const t = (c: string) => c.repeat(12_000);
    const six = [user(t('a')), reply(t('b')), user(t('c')), reply(t('d')), user(t('e')), reply(t('f'), 120_000)];
    expect(jsonBytes(six)).toBeLessThan(80_000);
    expect((await compactHistory(six, summarise)).compacted).toBe(true);
    const calm = [...six.slice(0, 5), reply(t('f'), 60_000)];
    expect((await compactHistory(calm, summarise)).compacted).toBe(false);
    // the same 60,000 tokens are far past a 4096-token window
    expect((await compactHistory(calm, summarise, 4096)).compacted).toBe(true);
  });

  describe('on the local route, against the server’s context', () => {
    const window = 16_384;
    const local = (fixedTokens: number) => ({ local: { fixedTokens, reserveTokens: 3072 } });
    const call = (text: string): AgentMessage => ({
      ...(reply(text) as Extract<AgentMessage, { role: 'assistant' }>),
      content: [
        { type: 'text', text },
        { type: 'toolCall', id: 'c1', name: 'item', arguments: { title: '周会' } },
      ],
    });

    it('counts a message conservatively: every Chinese character a token, ASCII one per three, tool calls included', () => {
      expect(localMessageTokens(user('明天开会abc'))).toBe(6 + 4 + 1);
      expect(localMessageTokens(call('好'))).toBe(6 + 1 + Math.ceil('item{"title":"'.length / 3 + '"}'.length / 3) + 2);
      expect(localMessageTokens(result('结'.repeat(100)))).toBe(106);
    });

    it('compacts a short Chinese history that the old four-characters-a-token estimate let through', async () => {
      // Four messages of 3,000 Chinese characters: 12,000 tokens beside a 5,000-token prompt and tools.
      const four = [user('甲'.repeat(3000)), reply('乙'.repeat(3000)), user('丙'.repeat(3000)), reply('丁'.repeat(3000))];
      expect((await compactHistory(four, summarise, window)).compacted).toBe(false);
      const r = await compactHistory(four, summarise, window, undefined, local(5000));
      expect(r.compacted).toBe(true);
      if (!r.compacted) return;
      expect(r.tokensBefore).toBe(5000 + 4 * 3006);
      expect(r.messages.slice(1)).toEqual(four.slice(2));
      const after = 5000 + LOCAL_SUMMARY_ROOM + r.messages.slice(1).reduce((n, m) => n + localMessageTokens(m), 0);
      expect(after).toBeLessThanOrEqual(window - 3072);
    });

    it('leaves a history that fits as it is, whatever its length; summarises all of it when not even the newest exchange fits', async () => {
      const many = Array.from({ length: 40 }, (_, i) => (i % 2 ? reply('好的') : user('记一下')));
      expect((await compactHistory(many, summarise, window, undefined, local(5000))).compacted).toBe(false);
      const huge = [user('短'), reply('好'), user('长'.repeat(9000)), reply('嗯')];
      const r = await compactHistory(huge, summarise, window, undefined, local(5000));
      expect(r).toMatchObject({ compacted: true, messages: [{ role: 'user', content: SUMMARY_PREFIX + '用户每周五开周会' }] });
      expect(summarise).toHaveBeenLastCalledWith(huge, expect.any(String));
    });

    it('keeps half of the history’s room, so the turns after a compaction do not compact again at once', async () => {
      // Exchanges of about 200 tokens until the history is past its room of 16384 - 3072 - 5000.
      const exchange = (i: number) => [user(`第${i}件` + '事'.repeat(90)), reply('好'.repeat(90))];
      const full = Array.from({ length: 45 }, (_, i) => exchange(i)).flat();
      const r = await compactHistory(full, summarise, window, undefined, local(5000));
      expect(r.compacted).toBe(true);
      if (!r.compacted) return;
      const kept = r.messages.slice(1);
      const keptTokens = kept.reduce((n, m) => n + localMessageTokens(m), 0);
      const half = Math.floor((window - 3072 - 5000 - LOCAL_SUMMARY_ROOM) / 2);
      expect(keptTokens).toBeLessThanOrEqual(half);
      expect(keptTokens).toBeGreaterThan(half - 2 * 200);
      expect(kept[0].role).toBe('user');
      // Ten more exchanges later the history still fits.
      const later = [...r.messages, ...Array.from({ length: 10 }, (_, i) => exchange(100 + i)).flat()];
      expect((await compactHistory(later, summarise, window, undefined, local(5000))).compacted).toBe(false);
    });

    it('keeps a summary longer than asked for within the room it was given', async () => {
      const four = [user('甲'.repeat(3000)), reply('乙'.repeat(3000)), user('丙'.repeat(3000)), reply('丁'.repeat(3000))];
      const r = await compactHistory(four, async () => '摘'.repeat(2000), window, undefined, local(5000));
      expect(r.compacted).toBe(true);
      expect(localMessageTokens(r.messages[0])).toBe(LOCAL_SUMMARY_ROOM);
      expect(messageText(r.messages[0])).toMatch(/^\[早先对话的摘要\]\n摘+$/);
    });

    it('keeps the history when the summary comes back empty', async () => {
      const four = [user('甲'.repeat(3000)), reply('乙'.repeat(3000)), user('丙'.repeat(3000)), reply('丁'.repeat(3000))];
      expect((await compactHistory(four, async () => null, window, undefined, local(5000))).compacted).toBe(false);
    });
  });

  describe('private messages around a compaction', () => {
    const secret = (m: AgentMessage): AgentMessage => ({ ...m, private: true });
    const [a, b, c, d, e] = [user('一'), reply('二'), secret(user('三')), secret(reply('四')), user('五')];
    const head = user(SUMMARY_PREFIX + '摘要');
    const texts = (list: AgentMessage[]) => list.map((m) => messageText(m) + (m.private ? '*' : ''));

    it.each<[string, AgentMessage[], AgentMessage[], string[]]>([
      ['open messages summarised: the summary is open', [a, b, c, d, e], [head, c, d, e], [SUMMARY_PREFIX + '摘要', '三*', '四*', '五']],
      ['private messages summarised: the summary is private too', [a, b, c, d, e], [head, e], [SUMMARY_PREFIX + '摘要*', '五']],
    ])('on the local route, %s', (_n, before, compacted, expected) => {
      expect(texts(privateSummary(before, compacted))).toEqual(expected);
    });

    it.each<[string, AgentMessage[], AgentMessage[], string[]]>([
      ['older private messages follow the summary', [a, b, c, d, e], [head, e], [SUMMARY_PREFIX + '摘要', '三*', '四*', '五']],
      ['private messages within the kept part keep their places', [a, c, b, e, d], [head, b, e], [SUMMARY_PREFIX + '摘要', '三*', '二', '五', '四*']],
    ])('on the cloud route, %s', (_n, all, compacted, expected) => {
      expect(texts(keepPrivate(all, compacted))).toEqual(expected);
    });
  });

  it.each<[string, { local?: { fixedTokens: number; reserveTokens: number } }]>([
    ['the cloud route', {}],
    ['the local route', { local: { fixedTokens: 5000, reserveTokens: 3072 } }],
  ])('near the message cap, on %s, a block of the oldest messages goes into the summary at once', async (_route, opt) => {
    const chat = (n: number) => Array.from({ length: n }, (_, i) => (i % 2 ? reply(`答 ${i}`) : user(`问 ${i}`)));
    const older: AgentMessage[][] = [];
    const summary = async (o: AgentMessage[]) => (older.push(o), '前面聊了些琐事');
    // Short messages: neither the size wall nor the tokens are near; the count is.
    expect((await compactHistory(chat(104), summary, undefined, undefined, opt)).compacted).toBe(false);
    const r = await compactHistory(chat(105), summary, undefined, undefined, opt);
    expect(r.compacted).toBe(true);
    // The oldest message is summarised, not dropped; what stays starts with a user message, about half the cap.
    expect(messageText(older[0][0])).toBe('问 0');
    expect(r.messages[0].content).toBe(SUMMARY_PREFIX + '前面聊了些琐事');
    expect(r.messages[1].role).toBe('user');
    expect(r.messages.length - 1).toBeLessThanOrEqual(60);
    expect(r.messages.length - 1).toBeGreaterThanOrEqual(58);
    expect(older[0].length + r.messages.length - 1).toBe(105);
  });

  it('caps the summariser input at 6000 characters with the marker', () => {
    const msgs = [user('起头'), reply('x'.repeat(5000)), user('y'.repeat(2000)), reply('z'.repeat(100))];
    const capped = capAgentMessages(msgs);
    expect(capped[0]).toBe(msgs[0]);
    expect(capped[1]).toMatchObject({ role: 'user', content: ELISION });
    const texts = capped.map((m) => (typeof m.content === 'string' ? m.content : (m.content as Array<{ text: string }>).map((b) => b.text).join('')));
    expect(texts[2].length).toBe(1495 * 2 + ELISION.length);
    expect(capAgentMessages([user('短')])).toEqual([user('短')]);
  });

  it.each<[string, Parameters<typeof classifyToolOutcome>[0], string]>([
    ['tool not found, no user message', { isError: true, text: 'Tool foo_bar not found' }, 'protocol'],
    ['tool not found with a user message', { isError: true, text: 'Tool foo not found', details: { userMessage: '没这个工具' } }, 'failed'],
    ['error after stop', { isError: true, text: 'boom', aborted: true }, 'interrupted'],
    ['protocol flag wins over stop', { isError: true, details: { protocol: true }, aborted: true }, 'protocol'],
    ['error flag', { isError: false, details: { error: true } }, 'failed'],
    ['schema word', { isError: true, text: 'does not match the Schema' }, 'protocol'],
    ['plain success', { isError: false, text: 'ok' }, 'ok'],
  ])('%s', (_, input, outcome) => expect(classifyToolOutcome(input)).toBe(outcome));

  it('shows only the tool’s own message for the user', () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    expect(visibleFailureText('raw for the model', '  没找到这条  ')).toBe('没找到这条');
    expect(visibleFailureText('Validation failed for tool "item"', undefined)).toBeUndefined();
    expect(info).toHaveBeenCalledWith('[tool] 失败原文(不上界面):Validation failed for tool "item"');
    info.mockRestore();
  });
});

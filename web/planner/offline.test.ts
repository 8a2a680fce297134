import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayjs } from '../shell/dates';
import { CHANGE_OFFLINE_REPLY, COMFORT_REPLY, EVENT_REPLY, IDLE_REPLY, MEMORY_NOTE, MEMORY_REPLY, TODO_REPLY, asksToChange, mockStream, offlineReply } from './offline';

describe('offlineReply', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(dayjs('2026-01-07T10:00').toDate());
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['记住,我对花生过敏', '我对花生过敏'],
    ['记住：我对花生过敏。', '我对花生过敏'],
    ['以后记得 我不吃香菜!!', '我不吃香菜'],
    ['记好，我家猫叫团子！', '我家猫叫团子'],
    ['请记住我生日是5月3日\n别的事', '我生日是5月3日'],
    ['记住' + '长'.repeat(100), '长'.repeat(80)],
  ])('offers a memory draft for %s', (text, title) => {
    expect(offlineReply(text)).toEqual({ text: MEMORY_REPLY, draft: { kind: 'memory', title, note: MEMORY_NOTE } });
  });

  it.each([
    ['记得买牛奶', TODO_REPLY, 'todo'],
    ['明天下午3点开会', EVENT_REPLY, 'event'],
    ['周五约了朋友吃饭', EVENT_REPLY, 'event'],
    ['记住。', EVENT_REPLY, 'event'],
    // A day or a time makes a record without any capture word.
    ['每周一上午9点开例会', EVENT_REPLY, 'event'],
    ['下周三是妈妈的生日', EVENT_REPLY, 'event'],
    ['今天下午3点05分到3点20分站会', EVENT_REPLY, 'event'],
  ])('captures %s', (text, reply, kind) => {
    const r = offlineReply(text);
    expect([r.text, r.draft?.kind]).toEqual([reply, kind]);
  });

  it.each([
    '你好,明天有什么安排?',
    '明天有什么安排',
    '明天几点开会',
    '周五开会吗',
    '明天去哪里吃饭',
    '交房租要多少钱',
    '明天下午3点开会?',
    '明天下午3点开会？ ',
    '周五下午忙不忙',
    '明天有没有会',
    '周五开不开会',
  ])('never offers a question as a capture: %s', (text) => {
    expect(offlineReply(text).draft).toBeUndefined();
  });

  it.each([
    ['长于六十字不取草稿', '明天开会' + '啊'.repeat(57), IDLE_REPLY],
    ['exactly sixty characters still capture', '明天开会' + '啊'.repeat(56), EVENT_REPLY],
    ['stress words', '最近好累,睡不着', COMFORT_REPLY],
    ['anything else', '你好', IDLE_REPLY],
    ['small talk', '在吗', IDLE_REPLY],
    ['thanks', '谢谢', IDLE_REPLY],
  ])('%s', (_, text, reply) => {
    const r = offlineReply(text);
    expect(r.text).toBe(reply);
    if (reply !== EVENT_REPLY) expect(r.draft).toBeUndefined();
  });
});

describe('asksToChange', () => {
  it.each([
    // Moves to a day or time, or by a span.
    ['把周五的会改到下午四点', true],
    ['明天下午三点的会推迟到四点', true],
    ['周五的会改到周六', true],
    ['把下午的会挪到明天', true],
    ['开会时间改成4点', true],
    ['例会提前到三点', true],
    ['会议推迟一小时', true],
    // Cancellations and deletions of an item.
    ['周五的会取消了', true],
    ['把明天的体检删掉', true],
    ['取消明天的会', true],
    ['周五的聚餐不去了', true],
    ['下午三点那个删了', true],
    ['明天的面试延期了', true],
    // Changes and cancellations in other words.
    ['周五的会不用去了', true],
    ['明天不去体检了', true],
    ['明天的体检不做了', true],
    ['把周五的会往后挪一天', true],
    ['周五的会晚一个小时', true],
    ['周五的会改在下午四点', true],
    ['明天的会改下午四点', true],
    ['明天的会议作废', true],
    ['周五那个会取消吧', true],
    ['下周一的面试往后延一周', true],
    // New tasks that only hold such a word.
    ['把方案改成英文版', false],
    ['明天下午3点改论文', false],
    ['预算2.5万的方案改一版', false],
    ['明天记得取消自动续费', false],
    ['明天把照片删掉', false],
    ['周五前提前准备材料', false],
    ['明天下午三点开会', false],
    ['提前一天提醒我周一交材料', false],
    ['明天早上七点跑步', false],
    ['我不吃香菜了', false],
  ])('%s → %s', (text, want) => {
    expect(asksToChange(text)).toBe(want);
  });

  it('is answered without a draft when no model answers', () => {
    expect(offlineReply('把周五的会议改到下午四点')).toEqual({ text: CHANGE_OFFLINE_REPLY });
  });
});

describe('mockStream', () => {
  const collect = async (text: string, signal?: AbortSignal) => {
    const out: string[] = [];
    for await (const piece of mockStream(text, signal)) out.push(piece);
    return out;
  };

  it('yields two code points at a time and never cuts an emoji', async () => {
    expect(await collect('好的😀收到了')).toEqual(['好的', '😀收', '到了']);
    expect(await collect('abc')).toEqual(['ab', 'c']);
  });

  it('yields nothing for an empty text', async () => {
    expect(await collect('')).toEqual([]);
  });

  it('stops before the next piece once aborted', async () => {
    const ctl = new AbortController();
    const out: string[] = [];
    for await (const piece of mockStream('一二三四五六', ctl.signal)) {
      out.push(piece);
      ctl.abort();
    }
    expect(out).toEqual(['一二']);
  });

  it('waits 16 to 42 ms after each piece', async () => {
    vi.useFakeTimers();
    const random = vi.spyOn(Math, 'random');
    try {
      for (const [r, wait] of [[0, 16], [0.999, 41.97]] as const) {
        random.mockReturnValue(r);
        const it = mockStream('一二三四')[Symbol.asyncIterator]();
        await it.next();
        let settled = false;
        const second = it.next().then((v) => ((settled = true), v));
        await vi.advanceTimersByTimeAsync(Math.floor(wait) - 1);
        expect(settled).toBe(false);
        await vi.advanceTimersByTimeAsync(2);
        expect((await second).value).toBe('三四');
      }
    } finally {
      random.mockRestore();
      vi.useRealTimers();
    }
  });
});

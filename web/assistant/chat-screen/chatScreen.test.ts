import { describe, expect, it } from 'vitest';
import type { ChatMessage, ChatSession } from '../chat/types';
import { canSend, footerNotices, foldText, groupToolRuns, headerChips, inputCounter, isShown, MODE_TEXT, MODE_TIP, quotedMessage, sendMode, type FooterInput } from './composer';
import { fuzzyScore, fuzzySearch, historyTexts, matchIndices, moveHighlight, splitHits, suggestionsFor } from './suggest';

const user = (id: string, text: string): ChatMessage => ({ id, role: 'user', text });
const tool = (id: string, turnId: string): ChatMessage => ({ id, role: 'assistant', text: '', tool: { status: 'done', name: 'item', turnId, batchTotal: 1 } });
const reply = (id: string, text: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({ id, role: 'assistant', text, ...extra });

describe('composer limits', () => {
  it.each([
    [3600, null, true],
    [3601, 'warn', true],
    [4000, 'warn', true],
    [4001, 'over', false],
  ] as const)('%i characters: counter %s, sendable %s', (n, tone, ok) => {
    const text = '字'.repeat(n);
    expect(inputCounter(text)?.tone ?? null).toBe(tone);
    expect(canSend(text)).toBe(ok);
  });
  it('writes the limit with a thousands separator and refuses a blank text', () => {
    expect(inputCounter('a'.repeat(3700))!.text).toBe('3700 / 4,000');
    expect(canSend('  \n ')).toBe(false);
  });
  it('login comes first only with a cloud, no account and no local model', () => {
    expect(sendMode(true, false, false)).toBe('login-first');
    expect(sendMode(true, false, true)).toBe('send');
    expect(sendMode(true, true, false)).toBe('send');
    expect(sendMode(false, false, false)).toBe('send');
  });
});

describe('quoting and folding', () => {
  it('quotes the first 80 characters of a long answer with an ellipsis', () => {
    const answer = '答'.repeat(100);
    expect(quotedMessage(answer, '那就这样')).toBe(`> ${'答'.repeat(80)}…\n\n那就这样`);
    expect(quotedMessage('短的', '好')).toBe('> 短的\n\n好');
    expect(quotedMessage(null, '好')).toBe('好');
  });
  it.each([
    [14, false, 14],
    [15, true, 8],
  ])('%i lines fold: %s, showing %i', (n, folds, shown) => {
    const text = Array.from({ length: n }, (_, i) => `第${i + 1}行`).join('\n');
    const f = foldText(text, false);
    expect(f.folds).toBe(folds);
    expect(f.lines).toBe(n);
    expect(f.text.split('\n')).toHaveLength(shown);
    expect(foldText(text, true).text).toBe(text);
  });
});

describe('groupToolRuns', () => {
  it('three cards of one turn and a card of another turn are two batches; absorbed messages go', () => {
    const msgs = [user('u1', '安排一下'), tool('a', 't1'), tool('b', 't1'), tool('c', 't1'), tool('d', 't2'), reply('r', '好了'), reply('x', '', { absorbed: true, text: '吸收' })];
    const items = groupToolRuns(msgs);
    expect(items.map((i) => (i.kind === 'tools' ? i.messages.map((m) => m.id).join('') : i.message.id))).toEqual(['u1', 'abc', 'd', 'r']);
  });
  it('a run knows whether a later user message exists', () => {
    const items = groupToolRuns([tool('a', 't1'), reply('r', '好'), user('u2', '再来'), tool('b', 't2')]);
    expect(items.filter((i) => i.kind === 'tools').map((i) => i.kind === 'tools' && i.laterUser)).toEqual([true, false]);
  });
  it('a card with text stays its own message', () => {
    const m = { ...tool('a', 't1'), text: '说明' };
    expect(groupToolRuns([m])[0].kind).toBe('message');
  });
  it('an empty reply shows only as the running placeholder that does not follow a tool run', () => {
    const items = groupToolRuns([tool('a', 't1')]);
    expect(isShown(reply('p', '', { streaming: true }), undefined)).toBe(true);
    expect(isShown(reply('p', '', { streaming: true }), items[0])).toBe(false);
    expect(isShown(reply('p', ''), undefined)).toBe(false);
  });
});

describe('header and footer', () => {
  it.each([
    [{ privacyMode: true, offline: false, cloud: true, lastRoute: null, quotaOut: false, localReady: true }, 'privacy', true],
    [{ privacyMode: false, offline: true, cloud: true, lastRoute: null, quotaOut: false, localReady: false }, 'offline', false],
    [{ privacyMode: false, offline: false, cloud: true, lastRoute: 'cloud', quotaOut: true, localReady: true }, 'online', false],
    [{ privacyMode: false, offline: false, cloud: true, lastRoute: 'local', quotaOut: false, localReady: false }, 'online', true],
    // Without the cloud nothing is "在线": the chip names the offline model, or that there is none.
    [{ privacyMode: false, offline: false, cloud: false, lastRoute: null, quotaOut: false, localReady: false }, 'none', false],
    [{ privacyMode: false, offline: false, cloud: false, lastRoute: 'local', quotaOut: false, localReady: true }, 'local', false],
    [{ privacyMode: false, offline: false, cloud: false, lastRoute: null, quotaOut: false, localReady: true }, 'local', false],
    [{ privacyMode: true, offline: false, cloud: false, lastRoute: 'local', quotaOut: false, localReady: true }, 'privacy', true],
    [{ privacyMode: false, offline: true, cloud: false, lastRoute: null, quotaOut: false, localReady: false }, 'offline', false],
  ] as const)('%o → %s, local chip %s', (input, mode, local) => {
    expect(headerChips(input)).toEqual({ mode, local });
  });
  it('each mode has its words and a tooltip that says what is behind it', () => {
    expect(MODE_TEXT).toEqual({ privacy: '隐私模式', offline: '离线模式', online: '在线', local: '本机模型', none: '未接模型' });
    expect(MODE_TIP.none).toContain('没有云端,也还没有本机模型');
    expect(MODE_TIP.local).toContain('本机模型回答');
  });
  const base: FooterInput = { cloudConfigured: true, authed: true, localReady: false, localDownloadable: true, level: 'ample', usedShare: 0.3, hintDismissedToday: false, lastRouteLocal: false, mobile: false, hotkey: 'Alt+Space' };
  it.each([
    [{}, { status: 'Alt+Space 全局唤起', nearHint: null, installLocal: false, amber: false }],
    [{ mobile: true }, { status: '', nearHint: null, installLocal: false, amber: false }],
    [{ level: 'near' }, { status: 'Alt+Space 全局唤起', nearHint: '今日额度快用完了 · 用完今天就发不出去了', installLocal: false, amber: true }],
    [{ level: 'near', localReady: true }, { status: 'Alt+Space 全局唤起', nearHint: '今日额度快用完了 · 用完自动走本机', installLocal: false, amber: true }],
    [{ level: 'near', hintDismissedToday: true }, { status: 'Alt+Space 全局唤起', nearHint: null, installLocal: false, amber: true }],
    [{ level: 'out' }, { status: '今日云端额度已用完 · 明天 00:00 恢复', nearHint: null, installLocal: true, amber: true }],
    [{ level: 'out', localDownloadable: false }, { status: '今日云端额度已用完 · 明天 00:00 恢复', nearHint: null, installLocal: false, amber: true }],
    [{ level: 'out', localReady: true }, { status: '今日云端额度已用完 · 下一条会走本机', nearHint: null, installLocal: false, amber: true }],
    [{ level: 'out', localReady: true, lastRouteLocal: true }, { status: '今日云端额度已用完 · 已切本机', nearHint: null, installLocal: false, amber: true }],
  ] as const)('%o', (change, want) => {
    const n = footerNotices({ ...base, ...change });
    expect({ status: n.status, nearHint: n.nearHint, installLocal: n.installLocal, amber: n.bar?.amber }).toEqual(want);
  });
  it('names the login notice by whether a local model is ready, and draws no bar without an account', () => {
    expect(footerNotices({ ...base, authed: false, level: 'noaccount' }).noAccount).toEqual({ lead: '云端对话需要登录 · ', tail: '' });
    expect(footerNotices({ ...base, authed: false, localReady: true, level: 'noaccount' }).noAccount).toEqual({ lead: '这一条走本机模型 · ', tail: '后能用云端' });
    expect(footerNotices({ ...base, authed: false, level: 'noaccount' }).bar).toBeNull();
  });
});

describe('history suggestions', () => {
  const session = (id: string, texts: string[], extra: Partial<ChatSession> = {}): ChatSession => ({ id, title: id, messages: texts.map((t, i) => user(`${id}${i}`, t)), ...extra });
  it('collects distinct user texts session by session, newest first, archived and deleted included', () => {
    const sessions = [session('a', ['明天开会', ' 明天交周报 ', '好']), session('b', ['明天开会', '买菜'], { archived: true }), session('c', ['跑步'], { deletedAt: '2026-01-01' })];
    expect(historyTexts(sessions)).toEqual(['明天交周报', '明天开会', '买菜', '跑步']);
  });
  it('typing 明天 suggests both earlier texts; the composer text itself is left out', () => {
    const history = ['明天开会', '明天交周报', '后天爬山'];
    expect(suggestionsFor(history, '明天').map((h) => h.text)).toEqual(['明天开会', '明天交周报']);
    expect(suggestionsFor(history, '明天开会').map((h) => h.text)).toEqual([]);
    expect(suggestionsFor(history, '明')).toEqual([]);
  });
  it('scores a run by its place and length, a scattered match by its runs', () => {
    expect(fuzzyScore('明天开会', '开会')).toEqual({ score: 1000 - 4 - 0.4, hits: [2, 3] });
    // m at 0 (+1 +3), e at 1 right after (+2+1), g at 4 scattered (+1): 8 − length 6 / 20
    expect(fuzzyScore('meetgo', 'MEG')).toEqual({ score: 8 - 0.3, hits: [0, 1, 4] });
    expect(fuzzyScore('abc', 'abd')).toBeNull();
    expect(fuzzySearch(['xxab', 'ab', 'a_b'], 'ab').map((h) => h.text)).toEqual(['ab', 'xxab', 'a_b']);
    expect(fuzzySearch(Array.from({ length: 9 }, (_, i) => `ab${i}`), 'ab')).toHaveLength(6);
  });
  it('marks the run or the characters up to the first miss, and cuts the text into pieces', () => {
    expect(matchIndices('明天交周报', '周报')).toEqual([3, 4]);
    expect(matchIndices('abcdef', 'acz')).toEqual([0, 2]);
    expect(splitHits('明天交周报', [3, 4])).toEqual([{ text: '明天交', hit: false }, { text: '周报', hit: true }]);
  });
  it.each([
    [-1, 'ArrowDown', 0],
    [1, 'ArrowDown', 2],
    [2, 'ArrowDown', 0],
    [-1, 'ArrowUp', 2],
    [0, 'ArrowUp', 2],
    [2, 'ArrowUp', 1],
  ] as const)('highlight %i after %s is %i of three', (from, key, to) => {
    expect(moveHighlight(from, 3, key)).toBe(to);
  });
});

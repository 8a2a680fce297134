// The sync displays, badges, hover cards, status lines and refusal texts.
import { describe, expect, it } from 'vitest';
import {
  clearAllSyncWarning,
  exportDoneText,
  exportFailedStoresText,
  exportResultText,
  exportSizeText,
  relativeAgo,
  syncBadgeLabel,
  syncCountsText,
  syncDisplay,
  syncNowBlocked,
  syncStatusLine,
  syncTip,
  type SyncDisplay,
} from './display';
import { initialSyncStatus, type SyncStatus } from './engine';

const NOW = 1_800_000_000_000;
const MIN = 60_000;
const st = (over: Partial<SyncStatus>): SyncStatus => ({ ...initialSyncStatus(), phase: 'idle', ...over });
const hhmm = (ms: number) => new Date(ms).toISOString().slice(11, 16);

describe('sync display', () => {
  it.each<[string, boolean, Partial<SyncStatus>, Record<string, unknown>, SyncDisplay]>([
    ['signed out wins over everything', true, { phase: 'syncing' }, { authed: false }, 'noaccount'],
    ['switched off', false, {}, { authed: true }, 'off'],
    ['waiting for the first-sync answer beats offline', true, { phase: 'needs-choice' }, { offline: true }, 'pending'],
    ['offline', true, { phase: 'syncing' }, { offline: true }, 'offline'],
    ['stores not read', true, {}, { notHydrated: ['memory'] }, 'hydrating'],
    ['failing for 2 minutes', true, { failingSince: NOW - 2 * MIN, lastOkAt: NOW - 5 * MIN, pushedTotal: 3 }, {}, 'error'],
    ['failing for 1 minute after a success 5 minutes ago', true, { failingSince: NOW - MIN, lastOkAt: NOW - 5 * MIN, pushedTotal: 3 }, {}, 'ok'],
    ['syncing', true, { phase: 'syncing' }, {}, 'busy'],
    ['synced once, nothing pushed, own items', true, { lastOkAt: NOW, localItemsMine: 3 }, {}, 'unsent'],
    ['synced once, only foreign items', true, { lastOkAt: NOW, localItemsForeign: 2 }, {}, 'foreign'],
    ['synced once, nothing either side', true, { lastOkAt: NOW }, {}, 'connected'],
    ['last success 59 minutes ago', true, { lastOkAt: NOW - 59 * MIN, pushedTotal: 1 }, {}, 'ok'],
    ['last success 60 minutes ago', true, { lastOkAt: NOW - 60 * MIN, pushedTotal: 1 }, {}, 'stale'],
    ['never synced', true, {}, {}, 'notyet'],
  ])('%s', (_, enabled, status, opt, display) => {
    expect(syncDisplay(enabled, st(status), NOW, opt).display).toBe(display);
  });

  it('writes the texts, badges and hover cards', () => {
    expect(syncDisplay(true, st({ lastOkAt: NOW - 59 * MIN, pushedTotal: 1 }), NOW).text).toBe('已同步 · 59 分钟前');
    expect(syncDisplay(true, st({ lastOkAt: NOW - 20_000, pushedTotal: 1 }), NOW).text).toBe('已同步 · 刚刚');
    expect(syncDisplay(true, st({ lastOkAt: NOW, localItemsMine: 3 }), NOW).text).toBe('⚠ 这台电脑上的内容还没有上传 —— 点这里去设置里把它们带上去。');
    expect(syncDisplay(true, st({ lastOkAt: NOW - 3 * 3600_000, pushedTotal: 1 }), NOW).text).toBe('上次同步 3 小时前');
    expect(syncBadgeLabel('unsent', null, NOW)).toBe('没上传');
    expect(syncBadgeLabel('stale', NOW - 2 * 3600_000, NOW)).toBe('太久了');
    expect(syncBadgeLabel('ok', NOW - 5 * MIN, NOW)).toBe('5 分钟前');
    expect(syncBadgeLabel('ok', null, NOW)).toBe('');
    expect(syncTip('ok', st({}), NOW)).toEqual({ k: '多设备同步', v: '已同步 · 刚刚', d: '传输与存储都加密,密钥由我们保管。', cta: '点这枚图标立刻同步' });
    expect(syncTip('busy', st({}), NOW)).toEqual({ k: '多设备同步', v: '正在同步…', d: '这一下在上传本机的改动。' });
    expect(syncTip('stale', st({}), NOW).v).toBe('上次同步 ');
    expect(() => syncTip('weird' as SyncDisplay, st({}), NOW)).toThrow('syncTip:没接住的同步态 weird');
    expect(() => syncNowBlocked('weird' as SyncDisplay)).toThrow('syncNowBlocked:没接住的同步态 weird');
  });

  it('gives the card status line and the refusals of a manual sync', () => {
    expect(syncStatusLine(st({ failingSince: NOW - 3 * MIN }), hhmm, NOW)).toBe('还没同步成功过,现在连不上');
    expect(syncStatusLine(st({ failingSince: NOW - 3 * MIN, lastOkAt: Date.UTC(2027, 0, 15, 8, 5), pushedTotal: 1 }), hhmm, NOW)).toBe('上次同步 08:05,现在连不上');
    expect(syncStatusLine(st({ lastOkAt: Date.UTC(2027, 0, 15, 8, 5), pushedTotal: 1 }), hhmm, Date.UTC(2027, 0, 15, 8, 6))).toBe('上次同步 08:05');
    expect(syncStatusLine(st({}), hhmm, NOW, { offline: true })).toBe('等联网');
    expect(syncStatusLine(st({}), hhmm, NOW, { enabled: false })).toBe('还没开');
    expect(syncNowBlocked('busy')).toBe('已经在同步了 —— 这一下等它跑完');
    expect(syncNowBlocked('connected')).toBe('现在没有要传的东西 —— 两边都是空的。');
    expect(syncNowBlocked('unsent')).toBeNull();
    expect(syncNowBlocked('error')).toBeNull();
  });
});

describe('sync texts', () => {
  it('counts, ages and sizes', () => {
    expect(syncCountsText({ event: 2, habit: 1 })).toBe('2 条日程 / 1 个习惯');
    expect(syncCountsText({ slot: 3, focus: 1 })).toBe('3 段时间槽 / 1 条专注记录');
    expect(syncCountsText({})).toBe('0 项');
    expect([0, 59_999, MIN, 59 * MIN, 60 * MIN, 47 * 3600_000, 49 * 3600_000].map((d) => relativeAgo(NOW - d, NOW))).toEqual([
      '刚刚',
      '刚刚',
      '1 分钟前',
      '59 分钟前',
      '1 小时前',
      '1 天前',
      '2 天前',
    ]);
    expect(relativeAgo(NOW + MIN, NOW)).toBe('刚刚');
    expect([1536, 100, 1572864, 0].map(exportSizeText)).toEqual(['2 KB', '1 KB', '1.5 MB', '1 KB']);
  });

  it('warns before clearing everything as the cloud copy stands', () => {
    expect(clearAllSyncWarning({ pushedTotal: 5, pending: 0 }, true)).toBe('云端副本不受影响。要一并删掉,先关同步、再用「删除云端副本」。');
    expect(clearAllSyncWarning({ pushedTotal: 5, pending: 3 }, true)).toBe('⚠ 还有 3 条没上传到云端,清除之后这 3 条找不回来。');
    expect(clearAllSyncWarning({ pushedTotal: 5, pending: 0 }, false)).toBe('⚠ 云端没有你的备份,清除之后这些内容找不回来。');
    expect(clearAllSyncWarning({ pushedTotal: 0, pending: 0 }, true)).toBe('⚠ 云端没有你的备份,清除之后这些内容找不回来。');
    // A build without a cloud has no copy anywhere else, whatever a stored status says.
    expect(clearAllSyncWarning({ pushedTotal: 5, pending: 0 }, true, false)).toBe('⚠ 这些内容只在这台电脑上,清除之后找不回来 —— 想留着就先导出一份。');
  });

  it('describes an export', () => {
    const artifacts = [{ label: 'JSON' }, { label: '日历 .ics' }, { label: '附件 ZIP', kind: 'zip', bytes: 1536 }];
    const trimmedText = (n: number) => `有 ${n} 段更早的对话已被清理`;
    expect(exportResultText(artifacts, 0, trimmedText)).toBe('已导出这台电脑上的全部数据:JSON · 日历 .ics · 附件 ZIP,2 KB');
    expect(exportResultText(artifacts.slice(0, 1), 4, trimmedText)).toBe('已导出这台电脑上现有的数据:JSON。有 4 段更早的对话已被清理 —— 它们不在导出里,应用里也找不回来了');
    expect(exportDoneText(artifacts.slice(0, 1), null, trimmedText)).toBe(
      '你刚导出了这台电脑上现有的数据:JSON。我没能确认是否有更早的对话没被保留 —— 如果有,它们不在导出里',
    );
    expect(exportFailedStoresText(['记忆', '对话'])).toBe('「记忆」「对话」没能写进这次导出 —— 它们还在应用里,没有丢。再导一次试试,在清除之前。');
  });
});

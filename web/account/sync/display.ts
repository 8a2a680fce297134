// The sync state as people see it: one of 13 displays, the rail's badge and hover card, the card's
// status line, the reasons that refuse "立即同步", and every sync text.
import type { SyncStatus } from './engine';
import type { KindCounts } from './ledger';
import { OWNED_KINDS, type OwnedKind } from './model';

export const FAILING_LONG_MS = 120_000;
export const STALE_MS = 3_600_000;

const KIND_TEXT: Record<OwnedKind, { unit: string; label: string }> = {
  event: { unit: '条', label: '日程' },
  todo: { unit: '条', label: '待办' },
  slot: { unit: '段', label: '时间槽' },
  memory: { unit: '条', label: '记忆' },
  goal: { unit: '个', label: '目标' },
  habit: { unit: '个', label: '习惯' },
  focus: { unit: '条', label: '专注记录' },
};

export function syncCountsText(counts: Partial<KindCounts>): string {
  const parts = OWNED_KINDS.filter((k) => (counts[k] ?? 0) > 0).map((k) => `${counts[k]} ${KIND_TEXT[k].unit}${KIND_TEXT[k].label}`);
  return parts.length ? parts.join(' / ') : '0 项';
}

export const sumCounts = (counts: Partial<KindCounts> | undefined): number =>
  OWNED_KINDS.reduce((n, k) => n + (counts?.[k] ?? 0), 0);

export function relativeAgo(time: number, now: number): string {
  const m = Math.max(0, Math.floor((now - time) / 60000));
  if (m < 1) return '刚刚';
  if (m < 60) return `${m} 分钟前`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} 小时前`;
  return `${Math.floor(h / 24)} 天前`;
}

export const SYNC_TEXTS = {
  off: '多设备同步:还没开。开了之后,日程、待办、记忆会在你登录的设备之间保持一致。',
  busy: '正在同步…',
  okJustNow: '已同步 · 刚刚',
  okMinutesAgo: (m: number) => `已同步 · ${m} 分钟前`,
  error: '同步没成功,稍后自动重试。你的东西在本机是完整的。',
  notYet: '多设备同步:已开,还没同步成功过。',
  noaccount: '多设备同步:登录之后才能开',
  offline: '多设备同步:等联网 —— 改动都留在本机',
  connectedBothEmpty: '已连上 · 两边都还没有内容',
  connectedNotUploaded: '⚠ 这台电脑上的内容还没有上传',
  connectedNotUploadedHow: '点这里去设置里把它们带上去。',
  foreignOnly: '这台电脑上的内容属于另一个账号,不会同步到这里。',
  pending: '多设备同步:还差你一句话 —— 去「设置 → 账号与订阅」。',
  hydrating: '正在读本机数据…',
  stale: (time: string) => `上次同步 ${time}`,
  actSyncNow: '立即同步',
  blockedBusy: '已经在同步了 —— 这一下等它跑完',
  blockedOffline: '现在同步不了:还没联网。改动都留在本机,联网后自动接着传。',
  blockedHydrating: '现在同步不了:本机数据还没读完。读完它自己会同步。',
  blockedNothing: '现在没有要传的东西 —— 两边都是空的。',
  switchTitle: '多设备同步',
  switchDesc:
    '开着时,日程、待办、记忆会保存到我们的服务器,并在你登录的其他设备上出现;称呼与偏好、对话记录不同步,附件只留在这台电脑上、不同步。服务器上那份我们能读到 —— 传输与存储都加密,但密钥由我们保管。',
  needLogin: '登录之后才能开。',
  question: (counts: string) => `这台电脑上已有 ${counts},要带到这个账号吗?`,
  bring: '带',
  leave: '不带',
  leaveNote: '不带:这些留在本机、不进同步;之后新建的会同步。以后想带,可以在这里再带一次。',
  discard: '删除这些',
  discardNote: '删除这些:只从这台电脑上删掉;几秒内可撤销,撤销回来的会归这个账号。',
  discarded: (counts: string) => `已删除 ${counts}`,
  bringRest: (counts: string) => `把本机剩下的也带上:${counts}`,
  bringRestDesc: '上次选了不带的那些;带上之后就和别的一样同步。',
  bringRestBtn: '带上',
  deleteCloud: '删除云端副本',
  deleteCloudDesc: '只删服务器上那份,本机不动。要先关掉同步。',
  deleteConfirm: '确认删除',
  deleted: (n: number) => (n > 0 ? `云端副本已删除(${n} 条)` : '云端本来就没有副本,没有可删的。'),
  deleteFailed: '没删成,稍后再试',
  lastOk: (time: string) => `上次同步 ${time}`,
  trouble: (time: string | null) => (time ? `上次同步 ${time},现在连不上` : '还没同步成功过,现在连不上'),
} as const;

export const privacySyncWarning = '⚠ 隐私模式管的是对话,不管存储:这一轮建的日程、待办、记忆,仍会照常同步到云端。';

export type SyncDisplay =
  | 'noaccount'
  | 'off'
  | 'pending'
  | 'offline'
  | 'hydrating'
  | 'error'
  | 'busy'
  | 'unsent'
  | 'foreign'
  | 'connected'
  | 'stale'
  | 'ok'
  | 'notyet';

export interface DisplayOptions {
  authed?: boolean;
  offline?: boolean;
  notHydrated?: readonly string[];
}

export function syncDisplay(enabled: boolean, s: SyncStatus, now: number, opt: DisplayOptions = {}): { display: SyncDisplay; text: string } {
  const t = (display: SyncDisplay, text: string) => ({ display, text });
  if (opt.authed === false) return t('noaccount', SYNC_TEXTS.noaccount);
  if (!enabled) return t('off', SYNC_TEXTS.off);
  if (s.phase === 'needs-choice') return t('pending', SYNC_TEXTS.pending);
  if (opt.offline) return t('offline', SYNC_TEXTS.offline);
  if ((opt.notHydrated?.length ?? 0) > 0) return t('hydrating', SYNC_TEXTS.hydrating);
  if (s.failingSince !== null && now - s.failingSince >= FAILING_LONG_MS) return t('error', SYNC_TEXTS.error);
  if (s.phase === 'syncing') return t('busy', SYNC_TEXTS.busy);
  const firstSync = s.lastOkAt !== null && s.pushedTotal === 0 && s.cloudSeq === 0;
  if (firstSync && s.localItemsMine > 0) return t('unsent', `${SYNC_TEXTS.connectedNotUploaded} —— ${SYNC_TEXTS.connectedNotUploadedHow}`);
  if (firstSync && s.localItemsForeign > 0) return t('foreign', SYNC_TEXTS.foreignOnly);
  if (firstSync) return t('connected', SYNC_TEXTS.connectedBothEmpty);
  if (s.lastOkAt !== null && now - s.lastOkAt >= STALE_MS) return t('stale', SYNC_TEXTS.stale(relativeAgo(s.lastOkAt, now)));
  if (s.lastOkAt !== null) {
    const m = Math.floor((now - s.lastOkAt) / 60000);
    return t('ok', m < 1 ? SYNC_TEXTS.okJustNow : SYNC_TEXTS.okMinutesAgo(m));
  }
  return t('notyet', SYNC_TEXTS.notYet);
}

export function syncBadgeLabel(display: SyncDisplay, lastOkAt: number | null, now: number): string {
  switch (display) {
    case 'ok':
      return lastOkAt === null ? '' : relativeAgo(lastOkAt, now);
    case 'busy':
      return '同步中';
    case 'error':
      return '没成功';
    case 'offline':
      return '等联网';
    case 'notyet':
      return '还没同步';
    case 'unsent':
      return '没上传';
    case 'pending':
      return '差一句';
    case 'hydrating':
      return '读本机';
    case 'stale':
      return '太久了';
    default:
      return '';
  }
}

export interface SyncTip {
  k: string;
  v: string;
  d: string;
  cta?: string;
}

export function syncTip(display: SyncDisplay, s: SyncStatus, now: number): SyncTip {
  const tip = (v: string, d: string, cta?: string): SyncTip => ({ k: '多设备同步', v, d, ...(cta ? { cta } : {}) });
  const ago = s.lastOkAt === null ? null : relativeAgo(s.lastOkAt, now);
  switch (display) {
    case 'noaccount':
      return tip('还没登录', '登录之后才能开同步。这台机器上的日程、待办、记忆一样不少。', '去登录');
    case 'off':
      return tip('还没开', '开了之后,日程、待办、记忆会在你登录的设备之间保持一致。传输与存储都加密,密钥由我们保管。', '去打开');
    case 'pending':
      return tip('还差你一句话', '这台电脑上已有的内容,要不要带到这个账号 —— 去设置里答一句。', '去回答');
    case 'notyet':
      return tip('还没同步成功过', '已经开了,第一次同步还没成。', '点这枚图标立刻同步');
    case 'busy':
      return tip('正在同步…', '这一下在上传本机的改动。');
    case 'offline':
      return tip('等联网', '改动都留在本机,联网后自动接着传。日程和提醒不受影响。');
    case 'error':
      return tip('上次没成功', '稍后会自动重试。你的东西在本机是完整的。', '点这枚图标重试');
    case 'connected':
      return tip('两边都还没有内容', '已经连上了。这台电脑上还没有东西,云端也是空的 —— 新建之后会自动传上去。');
    case 'unsent':
      return tip('还没上传', '这台电脑上的内容一条都没有传上去,云端是空的。去设置里把它们带上去。', '去带上去');
    case 'foreign':
      return tip('这台电脑上的是别的账号的', '它们属于另一个账号,不会同步到这里。你在这个账号下新建的会正常同步。');
    case 'hydrating':
      return tip('正在读本机数据…', '读完它自己会同步,不用等在这儿。');
    case 'stale':
      return tip(`上次同步 ${ago ?? ''}`, '别的设备上看到的,还是那时候的。', '点这枚图标立刻同步');
    case 'ok':
      return tip(`已同步 · ${ago ?? '刚刚'}`, '传输与存储都加密,密钥由我们保管。', '点这枚图标立刻同步');
    default:
      throw new Error(`syncTip:没接住的同步态 ${display as string}`);
  }
}

export function syncStatusLine(
  s: SyncStatus,
  format: (ms: number) => string,
  now: number,
  opt: DisplayOptions & { enabled?: boolean } = {},
): string {
  const t = s.lastOkAt === null ? null : format(s.lastOkAt);
  const { display } = syncDisplay(opt.enabled ?? true, s, now, opt);
  switch (display) {
    case 'error':
      return SYNC_TEXTS.trouble(t);
    case 'busy':
      return SYNC_TEXTS.busy;
    case 'unsent':
      return SYNC_TEXTS.connectedNotUploaded;
    case 'foreign':
      return SYNC_TEXTS.foreignOnly;
    case 'connected':
      return SYNC_TEXTS.connectedBothEmpty;
    case 'ok':
      return t ? SYNC_TEXTS.lastOk(t) : SYNC_TEXTS.okJustNow;
    case 'notyet':
      return SYNC_TEXTS.notYet;
    case 'offline':
    case 'hydrating':
    case 'stale':
    case 'noaccount':
    case 'off':
    case 'pending':
      return syncTip(display, s, now).v;
    default:
      throw new Error(`syncStatusLine:没接住的同步态 ${display as string}`);
  }
}

export function syncNowBlocked(display: SyncDisplay): string | null {
  switch (display) {
    case 'busy':
      return SYNC_TEXTS.blockedBusy;
    case 'offline':
      return SYNC_TEXTS.blockedOffline;
    case 'hydrating':
      return SYNC_TEXTS.blockedHydrating;
    case 'connected':
      return SYNC_TEXTS.blockedNothing;
    case 'foreign':
      return SYNC_TEXTS.foreignOnly;
    case 'noaccount':
    case 'off':
    case 'pending':
    case 'unsent':
    case 'ok':
    case 'notyet':
    case 'error':
    case 'stale':
      return null;
    default:
      throw new Error(`syncNowBlocked:没接住的同步态 ${display as string}`);
  }
}

// ---- texts of the settings' data section ----

/** The clear-all row's warning; a build without a cloud has no copy anywhere else to speak of. */
export function clearAllSyncWarning(s: Pick<SyncStatus, 'pushedTotal' | 'pending'>, syncOn: boolean, cloud = true): string {
  if (!cloud) return '⚠ 这些内容只在这台电脑上,清除之后找不回来 —— 想留着就先导出一份。';
  if (syncOn && s.pushedTotal > 0) {
    return s.pending === 0
      ? '云端副本不受影响。要一并删掉,先关同步、再用「删除云端副本」。'
      : `⚠ 还有 ${s.pending} 条没上传到云端,清除之后这 ${s.pending} 条找不回来。`;
  }
  return '⚠ 云端没有你的备份,清除之后这些内容找不回来。';
}

export const SYNC_FIRST_LABEL = '先同步';
export const EXPORT_NOTE = '导出的是一个 JSON 文件 —— 目前还不能导回 Mivo。它能让你留着、随时打开看,但清除之后,应用里就是空的。';

export function exportSizeText(bytes: number): string {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

export interface ExportArtifactLike {
  label: string;
  kind?: string;
  bytes?: number;
}

/**
 * `trimmedText` is the chat store's text for a number of trimmed-away chats; until the chat store
 * exists the caller passes its own.
 */
export function exportResultText(artifacts: readonly ExportArtifactLike[], trimmed: number | null, trimmedText: (n: number) => string): string {
  const list = artifacts.map((a) => (a.kind === 'zip' && typeof a.bytes === 'number' ? `${a.label},${exportSizeText(a.bytes)}` : a.label)).join(' · ');
  if (trimmed === null) return `已导出这台电脑上现有的数据:${list}。我没能确认是否有更早的对话没被保留 —— 如果有,它们不在导出里`;
  if (trimmed > 0) return `已导出这台电脑上现有的数据:${list}。${trimmedText(trimmed)} —— 它们不在导出里,应用里也找不回来了`;
  return `已导出这台电脑上的全部数据:${list}`;
}

export function exportDoneText(artifacts: readonly ExportArtifactLike[], trimmed: number | null, trimmedText: (n: number) => string): string {
  return exportResultText(artifacts, trimmed, trimmedText).replace(/^已导出/, '你刚导出了');
}

export function exportFailedStoresText(names: readonly string[]): string {
  return `${names.map((n) => `「${n}」`).join('')}没能写进这次导出 —— 它们还在应用里,没有丢。再导一次试试,在清除之前。`;
}

// The chat's own texts, and the chat text of each failure code.
import { reportAiError } from '../../shell/telemetry';
import { LOCAL_CONTEXT_EXCEEDED, REPLY_TOO_LONG } from '../channels/contract';
import type { LocalStartFailure } from '../localAi/runtime';
import { startFailureRemedy, startFailureWhy } from '../localAi/texts';

export const INPUT_LIMIT = 4000;
export const DELETED_RETENTION_DAYS = 30;
export const HISTORY_WINDOW = 24;
export const GATE_CADENCE = 256;
export const REPLY_MAX_CHARS = 32000;
export const SESSION_CAP_BYTES = 2 * 1024 * 1024;
export const DRAFT_DELAY_MS = 300;
/** Session titles: the session list shows 40 characters, so a rename keeps as many. */
export const TITLE_MAX = 40;

export const T = {
  overLimit: '内容超过 4000 字上限,请精简后发送',
  waitingCard: '上一轮还在等你回上面那张卡 —— 这条没发出去,先把那张卡处理掉',
  stillRunning: '上一轮还没说完 —— 这条没发出去,等它说完、或者先按停止',
  notLoaded: '对话记录还没加载好,这一轮不会保存;刷新一下再聊更稳',
  notReadYet: '对话记录还没读完,这条没发出去,稍后再试',
  withheld: '这条我没说清楚,再说一次吧',
  stoppedNothing: '停下了 —— 这一轮什么都没有改动。',
  stoppedFailed: (n: number) => `停下了 —— 上面这 ${n} 条没做成,原因写在卡上`,
  emptyProtocol: '没弄明白你要的是什么 —— 换个说法再说一次?',
  emptyAfterTools: '查了一下,这一轮没有需要改的。',
  emptyNoTools: '这一轮我没能给出回应 —— 再说一次试试。',
  loginRenewed: '登录刚续上了,再发一次就好',
  doneStoppedFailed: (d: number, f: number) => `上面这 ${d} 条已经做好了,另 ${f} 条没做成 —— 原因写在卡上`,
  doneStopped: (d: number) => `上面这 ${d} 条已经做好了,剩下的没有动`,
  doneNotStopped: (d: number) => `上面这 ${d} 条已经做好了,只是我最后那句话没说出来 —— 不用再说一遍`,
  turnOver: '这轮已经中断,这条没有执行 —— 重新说一次就好',
  deleted: (title: string) => `已删除对话「${title}」,30 天内可在设置里找回`,
  purged: (title: string) => `已删除「${title}」—— 现在还能撤回,之后就找不回来了`,
  trimmedNote: (n: number) => `更早的 ${n} 条没有保留在这台设备上`,
  clipped: '\n\n—— 这条回话太长,后面的没有留下来。',
  newSession: '新的对话',
  firstSession: '今天',
  rememberedPrivate: '记住了 —— 这条以后会随对话发给云端;不想的话点撤销',
  remembered: '已记住,可在 设置 · AI 与隐私 查看和管理',
  writtenBeforeDelete: (title: string) => `「${title}」在那段对话删掉之前已经写好了 —— 卡上有撤销`,
  cut: '回复中断了,后面没收到',
  tooLong: '这条回话太长,说到这儿被截断了 —— 不是网络的问题。点「重新生成」再来一次,或者让我说得简短些。',
  regenerateWouldRepeat: '上一轮已经动过你的日程 —— 重新生成会再做一遍。要重来,先撤销上面那些卡片',
} as const;

export const trimmedNoteText = T.trimmedNote;

const MINUTES = ['', '一', '两', '三', '四', '五', '六', '七', '八', '九', '十'];

/**
 * How long the channel waited, from the seconds its timeout text names (the cloud and the local
 * channel wait differently long); a timeout the gateway itself reported names none.
 */
function waitedFor(code: string): string {
  const secs = Number(/(\d+)\s*秒/.exec(code)?.[1]);
  if (!Number.isFinite(secs) || secs <= 0) return '好一会儿';
  return secs % 60 === 0 && secs / 60 < MINUTES.length ? `${MINUTES[secs / 60]}分钟` : ` ${secs} 秒`;
}

/** What the chat knows of the local model when a turn fails. */
export interface LocalRouteNote {
  /** Why this turn's start of the local model gave no server; none when it started or was not asked to. */
  failure: LocalStartFailure | null;
  /** The local model is installed and nothing says it cannot start. */
  canRun: boolean;
  privacyMode: boolean;
}

const NO_LOCAL: LocalRouteNote = { failure: null, canRun: false, privacyMode: false };

/** A turn that must stay on this machine and found no local model: why, and what the user can do. */
function localOnlyText(l: LocalRouteNote): string {
  const head = l.privacyMode ? '隐私模式下只用本机的离线模型' : '私密消息只用本机的离线模型';
  const why = l.failure ? startFailureWhy(l.failure) : '离线模型这会儿没起来';
  const remedy = l.failure ? startFailureRemedy(l.failure) : '再发一次试试';
  const cloud = l.privacyMode ? '不想等的话,在「设置 → AI 与隐私」关掉隐私模式,改用云端' : '不想等的话,不用私密发送,这条就走云端';
  return `${head},可${why} —— ${remedy};${cloud}。`;
}

/** A start that failed for a reason the user did not choose (anything but a model never downloaded). */
const startFailed = (l: LocalRouteNote): LocalStartFailure | null => (l.failure && l.failure.kind !== 'missing' ? l.failure : null);

function quotaText(l: LocalRouteNote): string {
  const failed = startFailed(l);
  // Offline mode is offered only where it can answer.
  const offline = l.canRun ? ';也可以开启离线模式' : failed ? `;离线模型这会儿也用不了:${startFailureWhy(failed)}` : '';
  return '今天的云端对话额度用完了,明天恢复' + offline + '。';
}

function offlineText(l: LocalRouteNote): string {
  const failed = startFailed(l);
  const local = failed ? `离线模型也没起来:${startFailureWhy(failed)}` : '离线模式还没准备好';
  return `现在连不上网,${local}。日程和提醒不受影响,你先记着,联网我再回。`;
}

const ERROR_TEXTS: Array<[(code: string) => boolean, (code: string, local: LocalRouteNote) => string]> = [
  [(c) => c.includes('UNAUTHENTICATED'), () => '你还没登录,我连不上云端的模型。点左下角头像、或到「设置 → 账号」去登录就行——日程、待办、提醒都不受影响,那些一直在本地。'],
  [(c) => c.includes('AUTH_EXPIRED'), () => '登录过期了 —— 点左下角头像重新登录一下就行;日程、待办、提醒都在本地,不受影响。'],
  [(c) => c.includes('QUOTA_EXHAUSTED'), (_c, l) => quotaText(l)],
  [(c) => c.includes('NETWORK_OFFLINE'), (_c, l) => offlineText(l)],
  [(c) => c.includes('PRIVACY_LOCAL_UNAVAILABLE'), (_c, l) => localOnlyText(l)],
  [
    (c) => c.includes('RATE_LIMITED'),
    (c) =>
      c.includes('turn_calls')
        ? '这一轮里工具被调了太多次(我们自己的上限,不是网络问题),已经停下 —— 再说一遍也是同样的结果。把这件事拆成两句分开说试试。'
        : c.includes('turn_tokens')
          ? '这一轮累计用量超过上限(我们自己的上限),已经停下 —— 这段对话太长了,点对话栏右上角的 + 开一个新对话接着说。'
          : '这条先到这儿,稍后再聊。',
  ],
  [(c) => c.includes('STREAM_INTERRUPTED'), () => T.cut],
  [(c) => c.includes(REPLY_TOO_LONG), () => T.tooLong],
  [(c) => c.includes('GATEWAY_TIMEOUT'), (c) => `等了${waitedFor(c)},那边一直没开口。这一轮什么都没有改动 —— 再说一次试试。`],
  [
    (c) => c.includes(LOCAL_CONTEXT_EXCEEDED),
    () => '这段对话太长了,离线模型装不下 —— 重说一遍也是同样的结果。想现在接着说,点对话栏右上角的 + 开一个新对话;日程、待办、记忆都在本地,不受影响。',
  ],
  [
    (c) => c.includes('BAD_REQUEST'),
    () => '这段对话里有东西云端收不下 —— 重说一遍也是同样的结果。想现在接着说,点对话栏右上角的 + 开一个新对话;日程、待办、记忆都在本地,不受影响。',
  ],
];

/**
 * The chat text of a failure, by the first code its text contains; files an AI error report under the
 * channel the failed call went to.
 */
export function chatErrorText(
  code: string,
  report: (text: string, channel: string) => void = reportAiError,
  channel: 'cloud' | 'local' = 'cloud',
  local: LocalRouteNote = NO_LOCAL,
): string {
  report(code, channel);
  for (const [matches, text] of ERROR_TEXTS) if (matches(code)) return text(code, local);
  return `Mivo 这会儿走神了,稍后再试。(${code.trim().slice(0, 160)})`;
}

// The rules behind the AI and privacy page and the account page, apart from their components.
import type { MemoryFact } from '../../assistant/ports/types';
import type { QuotaLevel } from '../../shell/prefs/quota';

/** What privacy mode does, as the data disclosure says it; the rail's privacy tile says the same. */
export const PRIVACY_DISCLOSURE = '这一轮只走本机,说过的话不出这台电脑。让它记住的会存进记忆,以后别的对话会带上 —— 记的当下会提醒你。';

const USAGE_SENT = '随机安装编号 + 版本号 + 事件名和报错;不含对话与日程内容。关掉即停,重开也换新编号。';
const USAGE_NOT_SENT = '这个版本没有配置云端地址,使用情况一条也不发出去;开关只记下你的选择。';
const UPDATE_CHECKED = '每次启动会向更新服务器发一次请求,问有没有新版本;不带账号。';
const UPDATE_NOT_CHECKED = '这个版本没有配置更新地址,不会去检查更新,也就不发这个请求。';

const LOCAL_DATA_CLOUD =
  '存在这台电脑上,本机数据库未加密;和云端 Mivo 对话时,称呼、回复语言、近期日程、近期工时,以及你最近记下的最多 8 条记忆(每轮都带,与你问什么无关)会作为上下文一起发送(隐私模式那一轮不发)。';
const LOCAL_DATA_NO_CLOUD = '存在这台电脑上,本机数据库未加密;这个版本没有配置云端地址,不登录也不同步,对话只走本机模型,这些内容不出这台电脑。';
const EMAIL = '只在你登录时:收验证码;之后作为账号标识加密存在服务器。';
const TOKENS =
  '登录之后,两枚登录令牌只存在这台电脑上你本人的系统密钥环里(Secret Service),不进应用的数据库,也不写成普通文件;退出登录会把它们删掉。在共用的电脑上,用完记得退出登录。';
const CLOUD_CHAT =
  '内容发到我们的服务器,再转给模型提供方;随行一个由账号派生的固定编号(不是账号本身,不含邮箱或姓名),一起交给模型提供方,它能把你历次对话串起来。他们按各自的政策处理,不受我们控制。我们的服务器只记用量,不存对话内容。';
const CLOUD_CHAT_LOCAL = '切到本机模型时,这一条走本机,不发服务器。';

export interface DisclosureRow {
  title: string;
  desc: string;
}

/**
 * The disclosure's rows about what happens when the user uses something, after the privacy row: only
 * what this build can do. Without a cloud address there is no sign-in, no token and no cloud chat.
 */
export function usedDisclosure(build: { cloudBase: string; localReady: boolean }): { data: string; rest: DisclosureRow[] } {
  const weather: DisclosureRow = { title: '天气', desc: '只在你填了城市时:城市名发给第三方 Open-Meteo 换天气;没填就什么都不发。' };
  if (!build.cloudBase) return { data: LOCAL_DATA_NO_CLOUD, rest: [weather] };
  return {
    data: LOCAL_DATA_CLOUD,
    rest: [
      { title: '邮箱', desc: EMAIL },
      { title: '登录令牌', desc: TOKENS },
      { title: '云端对话', desc: CLOUD_CHAT + (build.localReady ? CLOUD_CHAT_LOCAL : '') },
      weather,
    ],
  };
}

/** The disclosure's rows about what happens without the user doing anything, as this build really does it. */
export function backgroundDisclosure(build: { cloudBase: string; updater: boolean; updateChannel: boolean }): { usage: string; update: string | null } {
  return {
    usage: build.cloudBase ? USAGE_SENT : USAGE_NOT_SENT,
    update: build.updater ? (build.updateChannel ? UPDATE_CHECKED : UPDATE_NOT_CHECKED) : null,
  };
}

/**
 * What an export says when some of its files could not be saved: the ones on disk, and each missing
 * one with its reason. Never "全部数据" then, whatever else the export found.
 */
export function exportUnsavedText(saved: readonly { label: string }[], unsaved: readonly { label: string; reason: string }[]): string {
  const missing = unsaved.map((u) => `${u.label}没能存下来(${u.reason})`).join(';');
  return `只存下了${saved.map((a) => a.label).join(' · ')};${missing} —— 再导一次试试`;
}

/**
 * What an export that failed outright says: why, so the user can mend it (the folder and the reason
 * when no file could be saved, each reason once), and not to clear meanwhile.
 */
export function exportFailedText(e: unknown): string {
  const unsaved = (e as { unsaved?: unknown } | null)?.unsaved;
  const reasons = Array.isArray(unsaved)
    ? [...new Set(unsaved.map((u: { reason?: unknown }) => String(u.reason)))]
    : [e instanceof Error ? e.message : String(e)];
  const why = reasons.filter((r) => r !== '').join(';');
  return why ? `导出没成功(${why}) —— 先别清除,再试一次` : '导出没成功 —— 先别清除,再试一次';
}

export const PRIVACY_OFF_TOAST = '之后说的话会走云端;刚才那几轮仍然只在本机,不会被送出去';
export const PRIVACY_OFF_TOAST_MS = 7000;

export function privacyConfirmText(size: string): string {
  return '隐私模式会把对话完全放在本机处理,需要先下载离线 AI 组件(' + size + ')。\n现在下载吗?';
}

export interface PrivacyFlowDeps {
  privacyOn: boolean;
  localReady: boolean;
  /** This build can download what the offline model still lacks (it has the addresses). */
  downloadable: boolean;
  sizeText: string;
  /** Asks in the page's own dialog; resolves with the answer. Never a blocking browser dialog. */
  confirm: (text: string) => Promise<boolean>;
  install: () => Promise<boolean>;
  resetAssistant: () => void;
  setPrivacy: (on: boolean) => void;
  toast: (o: { text: string; icon: 'bell'; ttl: number }) => void;
}

/**
 * The desktop privacy switch: off always works (with a word that earlier private turns stay local);
 * on needs the offline model, and without it the user is asked before anything is downloaded, unless
 * this build has no model to download: then nothing is asked. A declined question or a failed
 * download leaves privacy mode off.
 */
export async function flipPrivacy(d: PrivacyFlowDeps): Promise<boolean> {
  if (d.privacyOn) {
    d.setPrivacy(false);
    d.toast({ text: PRIVACY_OFF_TOAST, icon: 'bell', ttl: PRIVACY_OFF_TOAST_MS });
    return false;
  }
  if (d.localReady) {
    d.setPrivacy(true);
    return true;
  }
  if (!d.downloadable) return false;
  if (!(await d.confirm(privacyConfirmText(d.sizeText)))) return false;
  if (!(await d.install())) return false;
  d.resetAssistant();
  d.setPrivacy(true);
  return true;
}

export const PRIVACY_NO_MODEL = '隐私模式要用离线模型,这个构建没有带,所以开不了。';

/** `downloadable` false: this build has no model to download, and says so instead of offering one. */
export function privacyDesc(localReady: boolean, syncOn: boolean, sizeText: string, syncWarning: string, downloadable = true): string {
  const base = localReady
    ? '开启后强制本地处理,这一轮说的话不出机、不自动抽取记忆。'
    : downloadable
      ? '开启需先下载离线 AI 组件(' + sizeText + ')'
      : PRIVACY_NO_MODEL;
  return base + (syncOn ? syncWarning : '');
}

export const mobilePrivacyDesc = (on: boolean): string => (on ? '云同步已断开;关闭后恢复。' : '开启后断开云同步,日程与记忆不再上云。');

export const CLEAR_ARM_MS = 120_000;

/**
 * The clear-all arm: set by the first click, lapsing by itself after two minutes; renewing sets a new
 * full term. `onChange` hears every change of the armed state.
 */
export interface ArmTimers {
  set: (cb: () => void, ms: number) => unknown;
  clear: (t: unknown) => void;
}

// Called through arrows: the page's timer functions refuse to run with another `this`.
const pageTimers: ArmTimers = {
  set: (cb, ms) => setTimeout(cb, ms),
  clear: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
};

export function createClearArm(onChange: (armed: boolean) => void, timers: ArmTimers = pageTimers) {
  let timer: unknown = null;
  let armed = false;
  const stopTimer = () => {
    if (timer !== null) timers.clear(timer);
    timer = null;
  };
  function disarm(): void {
    stopTimer();
    if (!armed) return;
    armed = false;
    onChange(false);
  }
  function arm(): void {
    stopTimer();
    timer = timers.set(disarm, CLEAR_ARM_MS);
    if (armed) return;
    armed = true;
    onChange(true);
  }
  return {
    arm,
    /** Only while armed: a new full term. */
    renew: () => {
      if (armed) arm();
    },
    disarm,
    get armed() {
      return armed;
    },
  };
}

export const MEMORY_SOURCE_UNKNOWN = '早期记下的,当时没记来源';

function monthDay(iso: string): string | null {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return null;
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export interface ProvenancePart {
  text: string;
  /** Observed by the assistant, not told: shown in warn ink. */
  observed?: boolean;
}

type SourcedFact = MemoryFact & { source?: MemoryFact['source'] & { sessionId?: string } };

/**
 * The faint line under a remembered fact: where it came from, then, for a worry, when it fades.
 * `sessionTitle` names a chat session by id (null when unknown).
 */
export function provenance(fact: SourcedFact, now: number, sessionTitle: (id: string) => string | null, worryDaysLeft?: number): ProvenancePart[] {
  const parts: ProvenancePart[] = [];
  const src = fact.source;
  if (!src) {
    parts.push({ text: '· ' + MEMORY_SOURCE_UNKNOWN });
  } else if (src.kind === 'observed') {
    parts.push({ text: '我观察到的', observed: true });
  } else if (!src.kind) {
    parts.push({ text: MEMORY_SOURCE_UNKNOWN });
  } else {
    const title = src.sessionId ? sessionTitle(src.sessionId) : null;
    const day = monthDay(src.at);
    if (src.sessionId && title !== null && day) parts.push({ text: '来自 ' + day + '「' + title + '」' });
    else {
      const created = new Date(fact.createdAt);
      if (!Number.isNaN(created.getTime()) && sameDay(created, new Date(now))) parts.push({ text: '刚刚记下' });
      else parts.push({ text: (monthDay(fact.createdAt) ?? '') + ' 记下' });
    }
  }
  if (worryDaysLeft !== undefined) parts.push({ text: '· ' + worryDaysLeft + ' 天后淡出' });
  return parts;
}

export const QUOTA_WORDS: Partial<Record<QuotaLevel, string>> = { out: '已用完', near: '快用完了', half: '过半', ample: '充足' };

/** The quota card, only for the four levels that have a word; the used share in percent. */
export function quotaCard(level: QuotaLevel, remainingShare: number): { word: string; warn: boolean; usedPct: number } | null {
  const word = QUOTA_WORDS[level];
  if (!word) return null;
  const used = (1 - (Number.isFinite(remainingShare) ? remainingShare : 0)) * 100;
  return { word, warn: level === 'near' || level === 'out', usedPct: Math.max(0, Math.min(100, used)) };
}

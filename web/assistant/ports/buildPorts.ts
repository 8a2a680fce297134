// `buildPorts`: the record of services one assistant works through, made fresh for each assistant.
// The repository, the bridges, the provenance and the failure log are module-wide (one page, one of
// each); only this record is new.
import { AuthStore } from '../../account/authStore';
import { AppStore } from '../../shell/prefs/appStore';
import { quotaIsOut } from '../../shell/prefs/quota';
import { push, type ToastOptions } from '../../shell/toast/toastStore';
import { currentReceiptSink, requestAsk, requestConfirm } from './bridges';
import { personaCard } from './persona';
import { createScheduleRepo } from './repo';
import { ruleParse } from './ruleParse';
import { portsTelemetry } from './telemetry';
import type { AgentPorts, ScheduleRepo, TelemetryPort } from './types';

export const FALLBACK_ZONE = 'Asia/Shanghai';
export const UNDO_ACTION_LABEL = '撤销';

/** The platform's IANA zone, or Shanghai when it reports none. */
export function platformTimeZone(): string {
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return typeof zone === 'string' && zone ? zone : FALLBACK_ZONE;
  } catch {
    return FALLBACK_ZONE;
  }
}

export interface PortsDeps {
  repo: ScheduleRepo;
  telemetry: TelemetryPort;
  toast(options: ToastOptions): void;
  prefs(): { nickname?: string; replyLang?: string; privacyMode?: boolean; quota?: Parameters<typeof quotaIsOut>[0] };
  signedIn(): boolean;
  now(): number;
  timeZone(): string;
  online(): boolean;
  fetch: typeof fetch;
  /** The chat store's `pushUiBatch`, when the chat is there. */
  receipt?: AgentPorts['receipt'];
}

let sharedRepo: ScheduleRepo | null = null;
const repo = () => (sharedRepo ??= createScheduleRepo());

const defaultDeps = (): PortsDeps => ({
  repo: repo(),
  telemetry: portsTelemetry(),
  toast: push,
  prefs: () => AppStore.get(),
  signedIn: () => AuthStore.get().authed,
  now: () => Date.now(),
  timeZone: platformTimeZone,
  online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
  // Called unbound: a page's fetch refuses to run as a method of another object.
  fetch: (...args: Parameters<typeof fetch>) => globalThis.fetch(...args),
  receipt: currentReceiptSink() ?? undefined,
});

export function buildPorts(overrides: Partial<PortsDeps> = {}): AgentPorts {
  const d: PortsDeps = { ...defaultDeps(), ...overrides };
  const ports: AgentPorts = {
    repo: d.repo,
    ruleParse: (text) => ruleParse(text),
    telemetry: d.telemetry,
    notice: { say: (text) => d.toast({ text, icon: 'bell' }) },
    clock: { now: d.now, timeZone: d.timeZone },
    confirm: {
      request: (draft, signal) => requestConfirm(draft, signal),
      notifyUndoable: (text, undo) =>
        d.toast({ text, icon: 'check', actions: [{ label: UNDO_ACTION_LABEL, undo: true, onAction: undo }] }),
    },
    ask: { request: (question, options, multi, signal) => requestAsk(question, options, multi, signal) },
    net: { online: d.online, fetch: d.fetch },
    persona: {
      card: () => personaCard(d.prefs().replyLang),
      nickname: () => {
        const name = String(d.prefs().nickname ?? '').trim();
        return name || undefined;
      },
      get replyLang() {
        return String(d.prefs().replyLang ?? 'zh');
      },
    },
    quota: {
      exhausted: () => {
        const q = d.prefs().quota;
        return q ? quotaIsOut(q, d.signedIn()) : false;
      },
      privacyMode: () => d.prefs().privacyMode === true,
      hasAccount: () => d.signedIn(),
    },
  };
  if (d.receipt) ports.receipt = d.receipt;
  return ports;
}

// Every event the app tracks, with its properties.

export interface TelemetryEventProps {
  app_first_open: { version: string };
  ftu_complete: { named: boolean };
  perf_ui: { kind: 'view' | 'todo_toggle' | 'first_token'; ms: number };
  perf_launch: { cold_ms: number };
  perf_memory: { mb: number };
  perf_first_token: { ms: number };
  schedule_created: { kind: string; from: string };
  chat_first_message: { channel: 'local' | 'cloud' };
  chat_turn_end: {
    outcome: 'first_token' | 'stopped_before_first_token' | 'no_first_token';
    stopped_after?: true;
  };
  reply_withheld: { reason: string; chars: number };
  quota_exhausted: { from: 'chat'; plan: string };
  visible_text_gate: {
    armedCorpus: boolean;
    armedIdents: boolean;
    positiveCorpus: boolean;
    positiveIdent: boolean;
    negative: boolean;
    ok: boolean;
  };
  reminder_fired: { kind: string; late: number; held: string };
  reminder_interacted: { kind: string; action: string; delay: number };
  brief_shown: { kind: 'daily_brief' };
  review_confirmed: { postponed: number; undone: number };
  native_drain_failed: undefined;
  native_action_apply_failed: undefined;
}

export type TelemetryEventName = keyof TelemetryEventProps;

/** One queued event; `props` is left out when the event has none. */
export interface TelemetryEvent {
  name: string;
  ts: number;
  props?: Record<string, unknown>;
}

export type CrashKind = 'crash' | 'ai_error';

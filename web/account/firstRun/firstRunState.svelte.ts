// What the first-run dialog holds while it is up. It lives here, not in the component: a login gate
// that comes up mid-dialog replaces the layout and the dialog with it, and what was typed must be
// there again when the gate goes down. A reload starts from step 0, as it should.
import { telemetryEnabled } from '../../shell/telemetry/telemetry';

export interface FirstRunDraft {
  step: 0 | 1 | 2;
  nickname: string;
  /** The try-out step saw the hot key. */
  pressed: boolean;
  first: string;
  /** The statistics switch as the dialog shows it; null until the dialog first asks. */
  telemetryOn: boolean | null;
}

export const firstRunDraft: FirstRunDraft = $state({ step: 0, nickname: '', pressed: false, first: '', telemetryOn: null });

/** The statistics switch, read from the telemetry setting the first time. */
export function draftTelemetry(): boolean {
  firstRunDraft.telemetryOn ??= telemetryEnabled();
  return firstRunDraft.telemetryOn;
}

/** Tests: a dialog that has not started. */
export function resetFirstRunDraft(): void {
  Object.assign(firstRunDraft, { step: 0, nickname: '', pressed: false, first: '', telemetryOn: null });
}

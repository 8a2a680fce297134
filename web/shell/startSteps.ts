import { platform } from '../platform/platform';
import type { StartSteps } from './startSequence';
import type { RootHooks } from './root/services';
import type { WindowKind } from './windowKind';
import { SYNC_FEATURE } from './build';
import { hydratePrefs } from './prefs/appStore';
import { track } from './telemetry';

// The start sequence's events carry one number each; anything else is not ours to send.
function trackStart(event: string, props: Record<string, number>): void {
  if (event === 'perf_launch') track('perf_launch', { cold_ms: props.cold_ms });
  else if (event === 'perf_memory') track('perf_memory', { mb: props.mb });
}

/**
 * The concrete steps of this build; each store wires its own step here as it lands. Absent so far:
 * the schedule hydrate, login methods, chat, memory, goals and focus hydrates, `startReminders`,
 * `startAttachmentGc`, `syncMe` and `startSyncWiring`.
 */
export function startSteps(kind: WindowKind): StartSteps {
  const steps: StartSteps = {
    hydratePrefs,
    syncFeature: SYNC_FEATURE,
    track: trackStart,
  };
  if (kind === 'main') steps.processMemoryMb = () => platform.processMemoryMb();
  return steps;
}

/**
 * The later stores' parts of the main window's listeners. Absent so far: the chat (mini-bar text,
 * Ctrl+N), the schedule (mini-bar drafts and removals) and the focus store (ticker, toasts, quit).
 */
export function rootHooks(_kind: WindowKind): RootHooks {
  return {};
}

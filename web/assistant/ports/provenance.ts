// Where the running turn comes from, stamped on the items the assistant creates. Set by the turn
// runner for the length of a turn; none between turns.
import type { ItemSource } from '../../planner/schedule';
import type { Provenance } from './types';

let running: Provenance | null = null;

export function setProvenance(next: Provenance | null | undefined): void {
  running = next ? { ...next } : null;
}

export const currentProvenance = (): Provenance | null => running;

/** The chat source of an item created now, or none when no turn runs. */
export function chatSource(now: number): ItemSource | undefined {
  if (!running) return undefined;
  return { kind: 'chat', text: running.text, sessionId: running.sessionId, sessionTitle: running.sessionTitle, at: new Date(now).toISOString() };
}

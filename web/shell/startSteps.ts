import type { StartSteps } from './startSequence';
import type { WindowKind } from './windowKind';
import { SYNC_FEATURE } from './build';

/** The concrete steps of this build; each store wires its own step here as it lands. */
export function startSteps(_kind: WindowKind): StartSteps {
  return { syncFeature: SYNC_FEATURE };
}

import { CLOUD_BASE } from '../shell/build';
import { windowKind } from '../shell/windowKind';

/** The page's role, fixed when the page loads: "#/mini…" is the mini bar. */
export const isMiniWindow: boolean = typeof location !== 'undefined' && windowKind(location.hash) === 'mini';
/** Only the main window writes stored data. */
export const isDataOwnerWindow: boolean = !isMiniWindow;

export function trimBase(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

/** Empty means no cloud account, sync or cloud chat. */
export const CLOUD_BASE_URL: string = trimBase(CLOUD_BASE);

export const APP_VERSION = '0.2.0';

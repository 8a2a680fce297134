import { windowKind } from './windowKind';

/** The page's role, fixed when the page loads: "#/mini…" is the mini bar. */
export const isMiniWindow: boolean = typeof location !== 'undefined' && windowKind(location.hash) === 'mini';
/** Only the main window writes stored data. */
export const isDataOwnerWindow: boolean = !isMiniWindow;

export const APP_VERSION = '0.2.0';

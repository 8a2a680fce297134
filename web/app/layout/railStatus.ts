import { PRIVACY_DISCLOSURE } from '../../account/settings/aiPage';
import { privacySyncWarning } from '../../account/sync/display';
import type { IconName } from '../../shell/ui/icons';
import type { LayoutApp } from './sources';

export const PRIVACY_TITLE = '隐私模式开着:' + PRIVACY_DISCLOSURE;
/** Privacy mode governs the conversation only; planner data still syncs. */
export const PRIVACY_SYNC_WARNING = privacySyncWarning;
export const OFFLINE_TITLE = '离线:云端对话暂不可用,日程和提醒不受影响';
export const LOCAL_TITLE = '正在用本机模型回答';

export interface StatusTile {
  kind: 'privacy' | 'offline' | 'local';
  icon: IconName;
  title: string;
}

export interface StatusInputs {
  app: Pick<LayoutApp, 'privacyMode' | 'syncEnabled' | 'offline' | 'lastRoute'>;
  localReady: boolean;
  quotaOut: boolean;
}

/** True while answers come from the local model: the last route says so, or, before any, it would be chosen. */
export function answeringLocally({ app, localReady, quotaOut }: StatusInputs): boolean {
  if (app.lastRoute) return app.lastRoute.kind === 'local';
  return localReady && (app.privacyMode || app.offline || quotaOut);
}

/** The rail's status tiles, top to bottom. */
export function railStatusTiles(inputs: StatusInputs): StatusTile[] {
  const { app } = inputs;
  const tiles: StatusTile[] = [];
  if (app.privacyMode) {
    tiles.push({ kind: 'privacy', icon: 'lock', title: PRIVACY_TITLE + (app.syncEnabled ? PRIVACY_SYNC_WARNING : '') });
  }
  if (app.offline) tiles.push({ kind: 'offline', icon: 'wifi-off', title: OFFLINE_TITLE });
  if (answeringLocally(inputs)) tiles.push({ kind: 'local', icon: 'cpu', title: LOCAL_TITLE });
  return tiles;
}

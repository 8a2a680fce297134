import type { IconName } from '../../shell/ui/icons';

export const SYNC_ALERT_STATES: readonly string[] = ['error', 'offline', 'unsent', 'stale'];
/** Displays in which the button leads to the sync settings instead of syncing. */
export const SYNC_SETTINGS_STATES: readonly string[] = ['noaccount', 'off', 'pending', 'unsent'];

export function syncIcon(display: string): IconName {
  if (display === 'busy') return 'refresh-cw';
  if (SYNC_ALERT_STATES.includes(display)) return 'cloud-alert';
  if (display === 'ok' || display === 'connected') return 'cloud';
  return 'cloud-off';
}

/** Colour family of the icon box. */
export function syncTone(display: string): 'alert' | 'busy' | 'ok' | 'idle' | 'plain' {
  if (SYNC_ALERT_STATES.includes(display)) return 'alert';
  if (display === 'busy') return 'busy';
  if (display === 'ok') return 'ok';
  if (display === 'noaccount' || display === 'off') return 'idle';
  return 'plain';
}

/** The hover card's call to action, with an arrow unless it is itself an instruction to click. */
export function ctaText(cta: string): string {
  return cta.startsWith('点') ? cta : `${cta} →`;
}

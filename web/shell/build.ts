// Build settings, fixed when the bundle is built (vite.config.ts `define`).

export const BUILD_CHANNEL: string = __BUILD_CHANNEL__;
/** Cloud base address; empty means no account, sync, cloud chat or telemetry. */
export const CLOUD_BASE: string = __CLOUD_BASE__;

export function trimBase(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

/** `CLOUD_BASE` without its trailing "/"; empty means no cloud account, sync or cloud chat. */
export const CLOUD_BASE_URL: string = trimBase(CLOUD_BASE);
export const SYNC_FEATURE: boolean = __SYNC_FEATURE__;
/**
 * Hosts of the weather line's geocoding and forecast services (reached through connect-src https:).
 * Bundles built without these settings (small test pages) fall back to the public services.
 */
export const WEATHER_GEOCODE_BASE: string =
  typeof __WEATHER_GEOCODE_BASE__ === 'string' ? __WEATHER_GEOCODE_BASE__ : 'https://geocoding-api.open-meteo.com';
export const WEATHER_FORECAST_BASE: string =
  typeof __WEATHER_FORECAST_BASE__ === 'string' ? __WEATHER_FORECAST_BASE__ : 'https://api.open-meteo.com';

/** Sender address of the login code mails; empty when the build names none. */
export const CODE_SENDER: string = typeof __CODE_SENDER__ === 'string' ? __CODE_SENDER__ : '';
/** The update host serving "/legal/terms.html" and "/legal/privacy.html" (no trailing "/"). */
export const LEGAL_BASE: string = (typeof __LEGAL_BASE__ === 'string' ? __LEGAL_BASE__ : '').replace(/\/+$/, '');

/** The feedback channel's address; empty while the build has none. */
export const FEEDBACK_URL: string = typeof __FEEDBACK_URL__ === 'string' ? __FEEDBACK_URL__ : '';

/** Whether this build has an update channel (the native build was given an update address). */
export const HAS_UPDATE_CHANNEL: boolean = typeof __UPDATE_ENDPOINT__ === 'string' && __UPDATE_ENDPOINT__ !== '';

/** Badge text for a build channel: nothing for "prod", "TEST" for "test", "DEV" for anything else. */
export function channelBadgeText(channel: string = BUILD_CHANNEL): string | null {
  if (channel === 'prod') return null;
  if (channel === 'test') return 'TEST';
  return 'DEV';
}

// The front end's build settings, turned into the compile-time constants the page reads
// (web/shell/build.ts). The app build takes them from the environment; tests pass their own.

export interface BuildSettings {
  channel: string;
  cloudBase: string;
  syncFeature: boolean;
  weatherGeocodeBase: string;
  weatherForecastBase: string;
  /** The address the login codes are mailed from, shown so users can tell our mails from phishing. */
  codeSender: string;
  /** The maker's update host, which also serves the legal pages. */
  legalBase: string;
  /** Where 去反馈 on the about page leads; empty when the build has no feedback channel. */
  feedbackUrl: string;
  /** The update manifest's address, the same setting the native build takes; empty = no update channel. */
  updateEndpoint: string;
}

export const DEFAULT_SETTINGS: BuildSettings = {
  channel: 'test',
  cloudBase: '',
  syncFeature: true,
  weatherGeocodeBase: 'https://geocoding-api.open-meteo.com',
  weatherForecastBase: 'https://api.open-meteo.com',
  codeSender: '',
  legalBase: '',
  feedbackUrl: '',
  updateEndpoint: '',
};

export function settingsFromEnv(env: NodeJS.ProcessEnv): BuildSettings {
  return {
    channel: env.MIVO_BUILD_CHANNEL ?? DEFAULT_SETTINGS.channel,
    cloudBase: env.MIVO_CLOUD_BASE ?? DEFAULT_SETTINGS.cloudBase,
    syncFeature: env.MIVO_SYNC_FEATURE !== '0',
    weatherGeocodeBase: env.MIVO_WEATHER_GEOCODE_BASE ?? DEFAULT_SETTINGS.weatherGeocodeBase,
    weatherForecastBase: env.MIVO_WEATHER_FORECAST_BASE ?? DEFAULT_SETTINGS.weatherForecastBase,
    codeSender: env.MIVO_CODE_SENDER ?? DEFAULT_SETTINGS.codeSender,
    legalBase: env.MIVO_LEGAL_BASE ?? DEFAULT_SETTINGS.legalBase,
    feedbackUrl: env.MIVO_FEEDBACK_URL ?? DEFAULT_SETTINGS.feedbackUrl,
    updateEndpoint: env.MIVO_UPDATE_ENDPOINT ?? DEFAULT_SETTINGS.updateEndpoint,
  };
}

export function buildDefines(overrides: Partial<BuildSettings> = {}, base: BuildSettings = DEFAULT_SETTINGS): Record<string, string> {
  const s = { ...base, ...overrides };
  return {
    __BUILD_CHANNEL__: JSON.stringify(s.channel),
    __CLOUD_BASE__: JSON.stringify(s.cloudBase),
    __SYNC_FEATURE__: JSON.stringify(s.syncFeature),
    __WEATHER_GEOCODE_BASE__: JSON.stringify(s.weatherGeocodeBase),
    __WEATHER_FORECAST_BASE__: JSON.stringify(s.weatherForecastBase),
    __CODE_SENDER__: JSON.stringify(s.codeSender),
    __LEGAL_BASE__: JSON.stringify(s.legalBase),
    __FEEDBACK_URL__: JSON.stringify(s.feedbackUrl),
    __UPDATE_ENDPOINT__: JSON.stringify(s.updateEndpoint),
  };
}

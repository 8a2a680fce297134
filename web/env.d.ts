declare const __BUILD_CHANNEL__: string;
declare const __CLOUD_BASE__: string;
declare const __SYNC_FEATURE__: boolean;
declare const __WEATHER_GEOCODE_BASE__: string;
declare const __WEATHER_FORECAST_BASE__: string;
declare const __CODE_SENDER__: string;
declare const __LEGAL_BASE__: string;
declare const __FEEDBACK_URL__: string | undefined;
declare const __UPDATE_ENDPOINT__: string | undefined;

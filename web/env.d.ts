declare const __BUILD_CHANNEL__: string;
declare const __CLOUD_BASE__: string;
declare const __SYNC_FEATURE__: boolean;

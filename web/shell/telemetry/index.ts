export * from './storage';
export * from './scrub';
export * from './events';
export * from './telemetry';
export * from './crashHooks';
export * from './perf';

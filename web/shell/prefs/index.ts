export * from './prefs';
export * from './quota';
export * from './trimAudit';
export { applyTheme } from './theme';
export * from './appStore';

export * from './model';
export * from './stats';
export { setFocusToastScheduler, setFocusRecordHook, type FocusToastScheduler, type FocusRecordHook } from './hooks';
export { createNativeFocusHooks, installNativeFocusHooks, type FocusNativePort } from './nativeHooks';
export * from './useFocus';

// The assistant's tools and the framework they share.
export { buildTools, ARGS_CALLBACK_FAILED_LOG, type ArgsCallback } from './buildTools';
export { itemTool } from './item';
export { slotTool, slotTimeLabel, slotLengthLabel } from './slot';
export { reminderTool } from './reminder';
export { memoryTool } from './memory';
export { goalTool, CHECKIN_WINDOW_DAYS } from './goal';
export { askTool } from './ask';
export { focusTool } from './focus';

// The application's broadcast events. Every window receives every one of them.

export const EV_OPEN_SETTINGS = 'mivo://open-settings';
export const EV_PAUSE_REMINDERS = 'mivo://pause-reminders';
export const EV_QUIT_REQUESTED = 'mivo://quit-requested';
export const EV_MINI_TOGGLED = 'mivo://mini-toggled';
export const EV_TOAST_ACTION = 'mivo://toast-action';
export const EV_LOCAL_AI_PROGRESS = 'mivo://local-ai-progress';
export const EV_SAY = 'mivo://say';
export const EV_ADD_DRAFT = 'mivo://add-draft';
export const EV_ADD_DRAFT_DONE = 'mivo://add-draft-done';
export const EV_REMOVE_ITEM = 'mivo://remove-item';
/** {name}: a window wrote or removed one of the account tokens. */
export const EV_TOKEN_CHANGED = 'mivo://token-changed';

/**
 * The shell's own focus notification: {label, focused} whenever a window gains or loses the focus.
 * It is broadcast like the others, so each page picks its own label.
 */
export const EV_WINDOW_FOCUS = 'window://focus-changed';
/** Files dropped on a window whose shell takes drops itself (the mini bar); only to that window. */
export const EV_DRAG_DROP = 'window://drag-drop';

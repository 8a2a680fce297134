// The chat panel's widths beside a page (the reminders page, and the layouts' pages with a chat).
export const CHAT_PANEL_WIDTH = 424;
export const CHAT_PANEL_COLLAPSED_WIDTH = 46;
/** Below this window width the chat panel collapses whatever the user chose. */
export const CHAT_AUTO_COLLAPSE_BELOW = 800;

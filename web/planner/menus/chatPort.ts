// The menus' way into the chat. The chat connects its `send` with its other sinks; until then a line
// typed into a menu is not sent, the user is told, and the menu keeps the text.
import { push } from '../../shell/toast/toastStore';

/** Takes the line and answers true, or refuses it (and says why) and answers false. */
export type ChatSend = (text: string) => boolean;

let send: ChatSend | null = null;

export function connectChatSend(fn: ChatSend | null): void {
  send = fn;
}

export const CHAT_NOT_READY = '对话还没接上,这句话没发出去';

/** Hands the text to the chat; false when there is no chat to take it or the chat refused it. */
export function sendToChat(text: string): boolean {
  if (!send) {
    push({ text: CHAT_NOT_READY, icon: 'bell' });
    return false;
  }
  return send(text);
}

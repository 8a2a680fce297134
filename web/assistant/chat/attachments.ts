// Files sent with a chat message: what the stored message keeps of them, which chat owners are
// live for the attachment clean-up, and how they reach the model. Both channels speak text only,
// so a text file goes in as its text and any other file as a line naming it.
import { isAttachmentId } from '../../account/attachments/ids';
import { formatBytes } from '../../account/attachments/limits';
import { CHAT_DRAFT_OWNER } from '../../account/attachments/chatOwners';
import { ATTACHMENT_KIND_LABEL, attachmentKindOf } from '../../planner/detail/attachmentKind';
import type { ChatAttachment, ChatMessage, ChatSession } from './types';

/**
 * Characters one message may carry to the model. Every earlier message body is cut to 8000
 * characters on the wire, so a message within this stays whole in later requests too.
 */
export const MODEL_TEXT_BUDGET = 8000;
/** The local model's context is shared with the system prompt, the tools and the history: a file gets this much of it. */
export const LOCAL_MODEL_TEXT_BUDGET = 1500;
/** The shortest piece of a file worth sending; less room than this sends only its name. */
const MIN_PIECE = 40;

/** The stored list of a message's files, with entries that cannot be read left out. */
export function readAttachments(v: unknown): ChatAttachment[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const out = v.flatMap((a): ChatAttachment[] =>
    a && typeof a === 'object' && isAttachmentId((a as ChatAttachment).id) && typeof (a as ChatAttachment).name === 'string'
      ? [
          {
            id: (a as ChatAttachment).id,
            name: (a as ChatAttachment).name,
            bytes: Number.isFinite((a as ChatAttachment).bytes) ? (a as ChatAttachment).bytes : 0,
            mime: typeof (a as ChatAttachment).mime === 'string' ? (a as ChatAttachment).mime : 'application/octet-stream',
          },
        ]
      : [],
  );
  return out.length ? out : undefined;
}

/** The chat owners whose files stay: every message that carries files, in any session, and the draft. */
export function chatOwnerIds(sessions: readonly ChatSession[]): Set<string> {
  const ids = new Set<string>([CHAT_DRAFT_OWNER]);
  for (const s of sessions) for (const m of s.messages) if (m.attachments?.length) ids.add(m.id);
  return ids;
}

/** Kinds whose bytes may be text; whether they are is decided by decoding them. */
const TEXTUAL = new Set(['text', 'code', 'sheet']);

export const kindLabelOf = (a: Pick<ChatAttachment, 'mime' | 'name'>): string => ATTACHMENT_KIND_LABEL[attachmentKindOf(a.mime, a.name)];

/** Whether the model gets a file's text (when its bytes decode as text), or only its name. */
export const isReadableKind = (a: Pick<ChatAttachment, 'mime' | 'name'>): boolean => TEXTUAL.has(attachmentKindOf(a.mime, a.name));

/** The text of a file's bytes, or null when they are not UTF-8 text (a binary file named .txt, a .docx). */
export function textOfBytes(bytes: Uint8Array | null): string | null {
  if (!bytes) return null;
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return text.includes('\u0000') ? null : text.replace(/^\uFEFF/, '');
  } catch {
    return null;
  }
}

/** One file as the model gets it: its text when it has one, else null. */
export interface ModelFile {
  attachment: ChatAttachment;
  text: string | null;
}

const head = (a: ChatAttachment) => `附件「${a.name}」· ${kindLabelOf(a)} · ${formatBytes(a.bytes)}`;

export const NOTE_NOT_TEXT = '这边只能把文字交给模型,它看不到这个文件的内容';
export const NOTE_NO_ROOM = '这一条放不下更多文字了,内容没有交给模型';
export const NOTE_UNREADABLE = '这个文件读不出来,内容没有交给模型';
export const cutNote = (rest: number) => `…(后面还有 ${rest} 字没交给模型)`;

/**
 * The user's text followed by one block per file, within the budget: a text file's content (cut,
 * with a note of what was left out, when it does not fit), any other file a line with its name,
 * kind, size and why the model does not see it.
 */
export function modelText(text: string, files: readonly ModelFile[], budget: number = MODEL_TEXT_BUDGET): string {
  if (files.length === 0) return text;
  let out = text;
  for (const f of files) {
    const a = f.attachment;
    const sep = out ? '\n\n' : '';
    if (f.text === null) {
      const why = isReadableKind(a) ? NOTE_UNREADABLE : NOTE_NOT_TEXT;
      out += `${sep}[${head(a)} —— ${why}]`;
      continue;
    }
    const open = `[${head(a)}]\n`;
    const close = `\n[附件「${a.name}」完]`;
    const chars = [...f.text];
    const room = budget - [...out].length - sep.length - [...open].length - [...close].length;
    if (chars.length <= room) {
      out += sep + open + f.text + close;
      continue;
    }
    const keep = room - cutNote(chars.length).length;
    if (keep < MIN_PIECE) {
      out += `${sep}[${head(a)} —— ${NOTE_NO_ROOM}]`;
      continue;
    }
    out += sep + open + chars.slice(0, keep).join('') + cutNote(chars.length - keep) + close;
  }
  return out;
}

/** The files of a message with the text of those that have one, read through the byte store. */
export async function readModelFiles(list: readonly ChatAttachment[], read: (id: string) => Promise<Uint8Array | null>): Promise<ModelFile[]> {
  const out: ModelFile[] = [];
  for (const attachment of list) {
    let text: string | null = null;
    if (isReadableKind(attachment)) text = textOfBytes(await read(attachment.id).catch(() => null));
    out.push({ attachment, text });
  }
  return out;
}

/** A message as earlier history: its text and a line naming each of its files (their content went with its own turn). */
export function historyText(m: Pick<ChatMessage, 'text' | 'attachments'>): string {
  if (!m.attachments?.length) return m.text;
  const names = m.attachments.map((a) => `[${head(a)}]`).join('\n');
  return m.text ? `${m.text}\n\n${names}` : names;
}

/** A session named by its first message: the text, or the first file's name when there is none. */
export const titleSource = (text: string, list: readonly ChatAttachment[] | undefined): string => text || list?.[0]?.name || '';

// The local model's prompt: the persona card and the turn context rendered as short sections. The
// local server reads again only what differs from the start of its previous request, so what stays
// the same from turn to turn (the persona card, the user's name and language) is the system message
// at the very front, and what is read anew every turn (the memory, the schedule, the time) is a note
// that goes after the conversation, before the user's newest words. The time changes every turn, the
// rest seldom, so the time comes last: what the warm-up after a turn put in the server's slot (the
// note as it stood then) stays valid up to the time line. The local model is small and its context
// short, so only what it needs goes in (the slot brief stays out; the model can ask the slot tool).
import type { AgentPorts } from '../ports/types';
import {
  assembleContext,
  horizonNote,
  MEMORY_NOT_READ,
  memoryAllNote,
  memoryMoreNote,
  memoryPartialNote,
  moreEventsNote,
  moreTodosNote,
  RELATIVE_DATES_NOTE,
  SCHEDULE_EMPTY,
  SCHEDULE_NOT_READ,
  type ContextOptions,
  type TurnContext,
} from './assemble';

export const ID_SECTION_TITLE = '关于 id';
export const ID_SECTION_BODY = '⚠ 方括号里的 id 是内部标识,只用来调工具定位,**不要读给用户**;说那条事情时用它的标题。';
export const NOW_TITLE = '当前时刻';
export const USER_TITLE = '用户';
export const LANGUAGE_TITLE = 'Language';
export const LANGUAGE_BODY = 'Reply in English. Keep tool arguments and dates exactly as specified by the tool schema.';
export const MEMORY_TITLE = '你记得的事(用户已确认,自然引用不炫技)';
export const SCHEDULE_TITLE = '近期日程与待办(来自用户本机,仅本轮可见)';
export const SCHEDULE_LEAD = '这就是用户完整的清单;要改或删时,把方括号里的 id 原样传给 item 工具。';
/** Opens the turn's note, which rides on the user's own message: the model must not take it for his words. */
export const TURN_NOTE_LEAD = '(以下是系统提示附上的本轮记忆、日程与时刻,不是用户说的话;用户这一轮说的在最后「用户说」一节)';
/** The last section of the newest user message: his own words, after the note. */
export const USER_SAID_TITLE = '用户说';

export interface LocalPrompt {
  /** The same in every turn: the system message, before the tools and the conversation. */
  system: string;
  /** Read anew every turn: goes after the conversation, on the newest user message only, before his words. */
  note: string;
}

const section = (title: string, body: string) => `# ${title}\n${body}`;

/** The prompt for an already assembled context. */
export function renderLocalPrompt(personaCard: string, ctx: TurnContext): LocalPrompt {
  const fixed: string[] = [personaCard];
  if (ctx.nickname) fixed.push(section(USER_TITLE, `称呼用户为「${ctx.nickname}」。`));
  if (ctx.replyLang === 'en') fixed.push(section(LANGUAGE_TITLE, LANGUAGE_BODY));
  const turn: string[] = [];
  if (ctx.memoryFacts?.length) turn.push(section(MEMORY_TITLE, ctx.memoryFacts.map((l) => '- ' + l).join('\n')));
  if (ctx.scheduleBrief) turn.push(section(SCHEDULE_TITLE, SCHEDULE_LEAD + '\n' + ctx.scheduleBrief));
  turn.push(section(NOW_TITLE, ctx.now));
  const firstWithId = turn.findIndex((s) => s.includes('[id='));
  if (firstWithId >= 0) turn.splice(firstWithId, 0, section(ID_SECTION_TITLE, ID_SECTION_BODY));
  return { system: fixed.join('\n\n'), note: [TURN_NOTE_LEAD, ...turn].join('\n\n') };
}

export async function localPrompt(ports: AgentPorts, options: ContextOptions = {}): Promise<LocalPrompt> {
  const ctx = await assembleContext(ports, options);
  return renderLocalPrompt(ports.persona.card(), ctx);
}

// A place in a note's template where a count or a date goes; the fixed text around it is what a
// leaked note repeats word for word.
const GAP = '\u0000';
// A piece shorter than this is a common phrase ("(共 ", "条,这里只有最近"), not a leak to stop.
const FIXED_PIECE_MIN = 9;

/**
 * The texts of the local prompt and its turn note that are the same in every turn (the note's lead,
 * the id instructions, the schedule lead, the headings, the notes on how far the lists reach), cut
 * at the counts and dates they carry.
 * The visible-text gate compares replies against them: a small model likes to read its prompt back.
 */
export function localPromptFixedTexts(): string[] {
  const n = GAP as unknown as number;
  const templates = [
    TURN_NOTE_LEAD,
    ID_SECTION_BODY,
    SCHEDULE_LEAD,
    MEMORY_TITLE,
    SCHEDULE_TITLE,
    LANGUAGE_BODY,
    RELATIVE_DATES_NOTE,
    MEMORY_NOT_READ,
    SCHEDULE_EMPTY,
    SCHEDULE_NOT_READ,
    memoryPartialNote(n),
    memoryMoreNote(n, n),
    memoryAllNote(n),
    horizonNote(GAP),
    moreEventsNote(n),
    moreTodosNote(n),
  ];
  const pieces = templates.flatMap((t) => t.split(GAP)).map((p) => p.replace(/\s+/g, ' ').trim());
  return [...new Set(pieces.filter((p) => Array.from(p).length >= FIXED_PIECE_MIN))];
}

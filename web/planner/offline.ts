// Canned replies for when no model answers, and a pseudo-stream that types one out.
import { isQuestion } from '../assistant/input/classifyInput';
import type { ItemDraft } from './draft';
import { parseClock, parseDay, parseQuickAdd } from './quickAdd';
import { REPEAT_WORDS } from './repeatWords';

export const MEMORY_REPLY = '好,这件事想让我长期记住的话,确认一下:';
export const MEMORY_NOTE = '写入后可在 设置 · AI 与隐私 里随时查看、修改或删除';
export const TODO_REPLY = '好,帮你整理成一条待办,确认一下:';
export const EVENT_REPLY = '好,帮你整理成一条日程,确认一下细节:';
export const COMFORT_REPLY = '听起来这几天压得有点紧。要我帮你把明天的事先顺一遍吗?也可以只是说说,我听着。';
export const IDLE_REPLY = '在的。想记点什么、排个日程,或者聊聊今天的安排,都可以直接说。';

const MEMORY_CUE = /(?:记住|记好|以后记得)[,，:：\s]*([^\n]{2,80})/u;
const CAPTURE_CUES = /记|安排|会议|开会|提醒|待办|日程|约|去|买|交|回复/;
const STRESS_CUES = /累|烦|难受|焦虑|压力|睡不着/;
const CAPTURE_MAX_CHARS = 60;
// A chat message speaks to the assistant, so a question word anywhere in it (明天去哪里吃饭, 交房租要
// 多少钱) most likely asks it something; a line typed into a to-do input is read as a task unless the
// line itself asks (see isQuestion).
// An A不A or A没A (忙不忙, 有没有, 能不能, 开不开) asks too.
const ASKS_IN_CHAT = /什么|谁|怎么|怎样|如何|多少|哪|为什么|是否|几(?:点|号|时)|(?:周|星期|礼拜)几|(\p{Script=Han})[不没]\1/u;

/** A question (你好,明天有什么安排?) asks for an answer: it is never offered as a new item. */
export function asksSomething(text: string): boolean {
  return isQuestion(text) || ASKS_IN_CHAT.test(text);
}

/** What the chat says when, without any model, a line asks to change or cancel an item that exists. */
export const CHANGE_OFFLINE_REPLY = '现在没有联网,我只能先记下新的事,改不了已有的日程和待办 —— 可以直接到那一条上改,或者联网后再跟我说一次。';

// A move to a day or a time (改到下午四点, 改在下午四点, 改下午四点, 推迟到四点, 挪到明天, 提前到三点),
// or by a span (推迟一小时, 往后挪一天, 往后延一周, 晚一个小时) that is no lead of a reminder (提前一天提醒我).
const MOVE_TO = /(?:改|挪|换|调|移|推迟|推后|推|延后|延期|延|顺延|提前)(?:一下)?(?:到|至|成|为|在)?/g;
const MOVE_BY =
  /(?:推迟|推后|往后推|往后挪|往后延|往后|往前挪|往前|延后|延期|顺延|提前|挪|延|晚|早)\s*(?:半|[0-9]{1,3}|[一二三四五六七八九十两]{1,3})\s*个?半?\s*(?:分钟|小时|钟头|天|周|星期|礼拜)(?!\s*(?:提醒|叫|响))/;
// A cancellation or deletion of an item: 把明天的体检删掉, 取消周五的会, 会议取消了, 明天的会议作废.
const CANCEL = /取消|删掉|删除|删了|去掉|撤掉|推掉|作废|不去了|不开了|不办了|延期/;
// An item given up in other words: 周五的会不用去了, 明天不去体检了, 明天的体检不做了.
const GIVEN_UP = /不(?:用|必|再)?(?:去|开|做|办|参加|上|搞|弄)[^,，。;；]{0,6}了[。.!！\s]*$/;
const NAMES_ITEM = /(?:的|把|那个|这个|^)\s*(?:会(?!员)|会议|日程|安排|待办|提醒|约|预约|体检|面试|课|聚餐|聚会|活动|饭局|行程|闹钟)/;
const CANCELLED_AT_END = /(?:取消|删掉?|不去|不开|不办|作废)了[。.!！\s]*$/;

/** Whether a day or a time word starts the text (after white space). */
function startsWithWhen(text: string): boolean {
  const t = text.trimStart();
  const day = parseDay(t);
  return (day.explicit && day.span[0] === 0) || parseClock(t).spans[0]?.[0] === 0;
}

/**
 * Whether the line asks to change, move, cancel or delete an item that already exists rather than
 * for a new one: 把周五的会改到下午四点, 明天下午三点的会推迟到四点, 周五的会取消了, 把明天的体检删掉.
 * A task that only holds such a word (把方案改成英文版, 明天记得取消自动续费) is none.
 */
export function asksToChange(text: string): boolean {
  for (const m of text.matchAll(MOVE_TO)) if (startsWithWhen(text.slice(m.index + m[0].length))) return true;
  if (MOVE_BY.test(text)) return true;
  if (GIVEN_UP.test(text) && (NAMES_ITEM.test(text) || namesWhen(text))) return true;
  return CANCEL.test(text) && (NAMES_ITEM.test(text) || CANCELLED_AT_END.test(text));
}

/** Whether the line names a day, a time of day or a repeat. */
export function namesWhen(text: string): boolean {
  const clock = parseClock(text);
  return parseDay(text).explicit || !!clock.time || !!clock.period || REPEAT_WORDS.test(text);
}

/**
 * The new record a line asks for when no model reads it, or null: a line that names a day or a time
 * and neither asks something nor changes an item that exists. Without a day or a time, a capture
 * word (记, 买, 交, 开会…) still makes it a record. Both ways of answering without a model read it.
 */
export function offlineCapture(text: string): ItemDraft | null {
  if ([...text].length > CAPTURE_MAX_CHARS || asksSomething(text) || asksToChange(text)) return null;
  return namesWhen(text) || CAPTURE_CUES.test(text) ? parseQuickAdd(text) : null;
}

export interface OfflineReply {
  text: string;
  draft?: ItemDraft;
}

export function offlineReply(text: string): OfflineReply {
  const memory = MEMORY_CUE.exec(text);
  // A cue followed only by punctuation would make an empty title; treat it as no cue.
  const memoryTitle = memory?.[1].replace(/[。.!！]+$/u, '').trim();
  if (memoryTitle) {
    return { text: MEMORY_REPLY, draft: { kind: 'memory', title: memoryTitle, note: MEMORY_NOTE } };
  }
  if (asksToChange(text)) return { text: CHANGE_OFFLINE_REPLY };
  const draft = offlineCapture(text);
  if (draft) return { text: draft.kind === 'todo' ? TODO_REPLY : EVENT_REPLY, draft };
  if (STRESS_CUES.test(text)) return { text: COMFORT_REPLY };
  return { text: IDLE_REPLY };
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Yields the text two code points at a time, 16 to 42 ms apart, until aborted. */
export async function* mockStream(text: string, signal?: AbortSignal): AsyncGenerator<string> {
  const chars = [...text];
  for (let i = 0; i < chars.length; i += 2) {
    if (signal?.aborted) return;
    yield chars.slice(i, i + 2).join('');
    await sleep(16 + Math.random() * 26);
  }
}

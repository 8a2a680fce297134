// Canned replies for when no model answers, and a pseudo-stream that types one out.
import { isQuestion } from '../assistant/input/classifyInput';
import type { ItemDraft } from './draft';
import { parseQuickAdd } from './quickAdd';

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
const ASKS_IN_CHAT = /什么|谁|怎么|怎样|如何|多少|哪|为什么|是否|有没有|能不能|行不行|几(?:点|号|时)|(?:周|星期|礼拜)几/;

/** A question (你好,明天有什么安排?) asks for an answer: it is never offered as a new item. */
export function asksSomething(text: string): boolean {
  return isQuestion(text) || ASKS_IN_CHAT.test(text);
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
  if (CAPTURE_CUES.test(text) && [...text].length <= CAPTURE_MAX_CHARS && !asksSomething(text)) {
    const draft = parseQuickAdd(text);
    return { text: draft.kind === 'todo' ? TODO_REPLY : EVENT_REPLY, draft };
  }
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

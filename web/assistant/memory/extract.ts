// After an ordinary turn the lightweight model reads the last lines of the conversation and names at
// most two stable facts about the user that are not known yet; they are written as observed facts with
// one receipt that can undo them. Nothing here is awaited by the turn, and nothing reaches the chat on
// failure: the caller reports it.
import { contentText, type AgentMessage } from '../agent/types';
import type { AgentPorts } from '../ports/types';
import { rememberObserved } from '../tools/framework/observed';

export const EXTRACT_LINES = 12;
export const EXTRACT_MIN_CHARS = 20;
export const EXTRACT_MAX_FACTS = 2;
export const EXTRACT_FACT_MAX = 60;
/** How many of the store's facts the extractor is shown, so it does not pick them again. */
export const EXTRACT_KNOWN_FACTS = 20;
export const KNOWN_HEADING = '# 你记得的事(不要重复抽取)';

export const EXTRACTION_INSTRUCTION = [
  '从下面这段对话里,抽取值得长期记住的**关于用户本人**的事实(称呼、作息、家人朋友、偏好口味、健康禁忌、正在烦恼或期待的事)。规则:',
  '- 只抽用户自己说过的、稳定成立的事实,不抽一次性的日程或待办;',
  '- 不要抽已经在「你记得的事」里出现过的;',
  '- 🔴 **一次观察不许写成跨次数的结论**:你只看见一次,就不许写「习惯 / 总是 / 会 / 每次」。',
  '  把那一次如实写下来:「他把任务按工时拆开排」—— 不要写成「用户习惯用工时方式安排任务」(那是替他下结论),',
  '  也不要写成「这次他用了工时方式」(那退化成流水账,和没记一样);',
  '  🔴 **正文里不要写日期,也不要写「今天」「这次」这类时间词** —— 是哪一天我们自己记着,你写反而会写错;',
  '- 🔴 **他要你做的一件事,不是一条关于他的事实 —— 一次性的请求一条都不要抽。**',
  '  「把那个对话删掉」「忘掉我刚说的那个号码」这类:做完就完了,记下来**不会改变你将来任何一次回答**;',
  '  **他那件事没办成的时候尤其不许记** —— 那时留下的唯一痕迹会变成「他想要过 X」;',
  '- ✅ 例外只有一种:**关于「以后别记什么」的长期偏好**(「以后别记我的体重」)。',
  '  它改变的是你**将来每一次**抽取,所以必须记 —— 记的是那条偏好本身,不是被他叫停的那个内容;',
  '- 他**亲口说的**事实(「我对花生过敏」)照原样写,不要加日期、不要降级措辞 —— 那是事实,一次就够;',
  '- 每条一行,不超过 30 字,不要编号、不要解释;',
  '- 没有值得记的就输出:无',
].join('\n');

/** The transcript the extractor reads: the last lines of the non-private user and assistant text. */
export function transcriptOf(messages: readonly AgentMessage[]): string {
  const lines: string[] = [];
  for (const m of messages) {
    if ((m as { private?: boolean }).private === true) continue;
    if (m.role !== 'user' && m.role !== 'assistant') continue;
    const text = contentText(m.content);
    if (!text.trim()) continue;
    lines.push((m.role === 'user' ? '用户' : 'Mivo') + ':' + text);
  }
  return lines.slice(-EXTRACT_LINES).join('\n');
}

export function extractionInput(transcript: string, known: readonly string[]): string {
  if (known.length === 0) return transcript;
  return transcript + '\n\n' + KNOWN_HEADING + '\n' + known.map((f) => '- ' + f).join('\n');
}

const squeeze = (s: string) => s.replace(/\s+/g, '');

// The model says "nothing" in many words (无。 / 暂无 / (无) / 没有值得记的。 / 没有新的事实。 / none);
// "没有孩子" is a fact, so a line counts as nothing only when what it denies is something to remember.
const NOTHING = /^(?:暂|目前|本次|这次|这段对话里?)?(?:无|没有|没)(?:.{0,16}(?:记忆|记|事实|信息|内容|可抽取)[的了住下]*)?$|^(?:none|nothing|n\/?a)$/iu;
// A heading or a lead-in ("以下是值得记住的事实:") introduces the facts and is none itself.
const PREAMBLE = /[:：]$|^#|^(?:以下|如下|下面)/;
const LIST_MARK = /^[-*•·\d.、)）\s]+/;
const END_MARK = /[。.;；!！]+$/;
const WRAPPED = /^[(（【\[「『]\s*(.*?)\s*[)）】\]」』]$/;

/** A line of the answer as a fact: without its list mark, end mark and wrapping brackets. */
function cleanLine(raw: string): string {
  let line = raw.replace(LIST_MARK, '').trim().replace(END_MARK, '').trim();
  for (let m = WRAPPED.exec(line); m; m = WRAPPED.exec(line)) line = m[1].replace(END_MARK, '').trim();
  return line;
}

/**
 * The new facts of the extractor's answer: the lines that state a fact, none already known, no
 * repeats, at most two. An answer that begins by saying there is nothing writes nothing: what follows
 * such a line is its explanation.
 */
export function factsOfAnswer(answer: string, known: readonly string[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const raw of answer.split(/\r?\n/)) {
    const line = cleanLine(raw);
    if (!line) continue;
    if (NOTHING.test(squeeze(line))) return out;
    if (PREAMBLE.test(line) || Array.from(line).length > EXTRACT_FACT_MAX) continue;
    if (known.some((f) => f.includes(line) || line.includes(f))) continue;
    const key = squeeze(line);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(line);
    if (out.length === EXTRACT_MAX_FACTS) break;
  }
  return out;
}

export interface ExtractDeps {
  /** The agent's messages after the turn. */
  messages: readonly AgentMessage[];
  /** The first facts of the store (newest first); the caller passes at most `EXTRACT_KNOWN_FACTS`. */
  known: readonly string[];
  /** One-shot completion of a single user message; null when there is no answer. */
  complete(input: string): Promise<string | null>;
  ports: Pick<AgentPorts, 'repo' | 'receipt' | 'confirm'>;
  /** The turn's stop: once it fires, nothing is written. */
  signal?: AbortSignal;
}

/** Answers the ids of the facts written (none when there was nothing worth keeping). */
export async function extractMemories(deps: ExtractDeps): Promise<string[]> {
  const transcript = transcriptOf(deps.messages);
  if (Array.from(transcript).length < EXTRACT_MIN_CHARS) return [];
  const known = deps.known.slice(0, EXTRACT_KNOWN_FACTS);
  if (deps.signal?.aborted) return [];
  const answer = await deps.complete(extractionInput(transcript, known) + '\n\n' + EXTRACTION_INSTRUCTION);
  if (!answer || deps.signal?.aborted) return [];
  const facts = factsOfAnswer(answer, known);
  if (facts.length === 0) return [];
  return rememberObserved(deps.ports, facts);
}

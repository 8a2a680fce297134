// The `memory` tool: the model searches the remembered facts, and adds, changes or forgets one after
// the user confirms it on a card.
import type { AgentTool } from '../agent/types';
import { MEMORY_TOP_K } from '../context/assemble';
import { MEMORY_TEXT_MAX } from '../memory/model';
import type { AgentPorts } from '../ports/types';
import {
  ASKED_DESCRIPTION,
  failureResult,
  guarded,
  isWriteFailure,
  objectSchema,
  oneOfConst,
  requireAsked,
  toolDeclined,
  toolError,
  toolOk,
  toolProtocolError,
  type ToolDisplay,
  type ToolOutcome,
} from './framework';

export interface MemoryArgs {
  action: 'add' | 'update' | 'delete' | 'search';
  id?: string;
  content?: string;
  query?: string;
  topK?: number;
  asked?: boolean;
}

export const MEMORY_TOOL_DESCRIPTION =
  '长期记住关于用户的事实(称呼、习惯、在意的人和事、近期烦恼),或检索已记住的内容。用户说「记住…」时用 add。问的是某一件具体的事、而系统提示里已经有那条时,不必再 search。但上下文里带的记忆是最近 ' +
  MEMORY_TOP_K +
  ' 条,不是全部。用户问「你记得什么」「记得我哪些事」时必须查(query 留空 = 按最近列)—— 照着上下文念,就是把一部分说成全部。回答带上总数。add/update/delete 会先给用户确认卡片。';

export const MEMORY_PARAMETERS = objectSchema(
  {
    action: oneOfConst(['add', 'update', 'delete', 'search'], 'search 是只读、免确认;add/update/delete 会先给用户确认卡片'),
    id: { type: 'string', description: 'update/delete 必填' },
    content: { type: 'string', description: 'add/update 必填:要记住的事实。update 只能改内容,缺了会被拒 —— 只是想去掉这条就用 delete' },
    query: { type: 'string', description: 'search:检索关键词。用户问「你记得我哪些事」这类求全集的,留空 = 按最近列(回答会带总数)' },
    topK: { type: 'number', description: 'search 返回条数,默认 5' },
    asked: { type: 'boolean', description: 'search 必填。' + ASKED_DESCRIPTION },
  },
  { optional: ['id', 'content', 'query', 'topK', 'asked'], description: '长期记住关于用户的事实,或检索已记住的内容。' },
);

export const PRIVACY_NOTE = '(这条以后会随对话发给云端)';
export const MEMORY_NOT_ADDED_USER = '没能记住这条 —— 记忆这会儿写不进去';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const missingIdText = (verb: string) =>
  `(做不到:这条记忆没被${verb}到 —— 库里没有这个 id,**一个字都没有动**。别按记忆里的 id 写:先 memory(action=search) 查一次,用回执里那个 id 再来)`;
const missingIdUser = (verb: string) => `没能${verb}那条记忆 —— 什么都没动`;

async function search(ports: AgentPorts, args: MemoryArgs): Promise<ToolOutcome> {
  const refused = requireAsked(args);
  if (refused) return refused;
  const q = text(args.query).trim();
  const k = typeof args.topK === 'number' && Number.isFinite(args.topK) && args.topK > 0 ? Math.floor(args.topK) : 5;
  const hits = await ports.repo.searchMemory(q, k);
  let total: number | undefined;
  try {
    const n = await ports.repo.countMemory();
    total = typeof n === 'number' && Number.isFinite(n) ? n : undefined;
  } catch {
    total = undefined;
  }
  const scope = q ? `按「${q}」找出的` : '最近的';
  const title = q ? '记忆:' + q : '记忆';
  const asked = args.asked as boolean;
  if (hits.length === 0) {
    const modelText =
      total === 0
        ? '还没有记着任何事'
        : (total !== undefined ? `我记着 ${total} 条,` : '') + (q ? `按「${q}」没找到` : '没有找到') + (total === undefined ? '(总共多少条我这儿拿不到)' : '');
    const display: ToolDisplay = { kind: 'memory', action: 'search', asked, title, note: total === undefined ? '没有找到' : `没有找到 / 共 ${total} 条`, items: [] };
    return toolOk(modelText, { hits: [], display });
  }
  const n = hits.length;
  const head =
    total === undefined
      ? `这是${scope} ${n} 条(总共多少条我这儿拿不到,别说成全部)`
      : `我记着 ${total} 条,这是${scope} ${n} 条` + (n >= k && total > n ? `(只取了前 ${k} 条)` : '');
  const lines = hits.map((h) => `[id=${h.id}] ${h.text}`);
  const display: ToolDisplay = {
    kind: 'memory',
    action: 'search',
    asked,
    title,
    note: `找到 ${n} 条` + (total !== undefined ? ` / 共 ${total} 条` : ''),
    items: hits.map((h) => ({ id: h.id, title: h.text, kind: 'memory' })),
  };
  return toolOk(head + ':\n' + lines.join('\n'), { hits, display });
}

/** The fact's text as the store keeps it (it keeps at most 200 characters), so a receipt never shows more than was stored. */
async function storedText(ports: AgentPorts, id: string, given: string): Promise<string> {
  const fact = await ports.repo.getMemory(id).catch(() => null);
  return fact?.text ?? given.slice(0, MEMORY_TEXT_MAX);
}

async function add(ports: AgentPorts, args: MemoryArgs, signal?: AbortSignal): Promise<ToolOutcome> {
  const content = text(args.content).trim();
  if (!content) return toolProtocolError('缺少要记住的内容');
  const answer = await ports.confirm.request({ kind: 'memory', title: content }, signal);
  if (!answer.accepted) return toolDeclined('用户没有让我记住这条', { kind: 'memory', action: 'create', title: content });
  const title = text(answer.final.title).trim() || content;
  const id = await ports.repo.addMemory(title);
  // A store that took nothing (not read, or refused) must not be answered as remembered.
  if (!id) {
    return toolError('(没记住:记忆这会儿写不进去,这条**没有存下**。别跟用户说「记住了」,照实说没记上,稍后再试)', MEMORY_NOT_ADDED_USER);
  }
  const kept = await storedText(ports, id, title);
  const note = guarded(ports, 'memory:privacyNote', () => (ports.quota.privacyMode() ? PRIVACY_NOTE : ''), PRIVACY_NOTE);
  return toolOk('已记住:' + kept + note, {
    id,
    display: { kind: 'memory', action: 'create', title: kept, undo: { kind: 'memory', id, op: 'remove' } },
  });
}

async function update(ports: AgentPorts, args: MemoryArgs, signal?: AbortSignal): Promise<ToolOutcome> {
  const id = text(args.id).trim();
  if (!id) return toolProtocolError('缺少 id');
  const content = text(args.content).trim();
  if (!content) return toolProtocolError('缺少新的内容');
  const answer = await ports.confirm.request({ kind: 'memory', title: content }, signal);
  if (!answer.accepted) return toolDeclined('用户没有采纳这次修改', { kind: 'memory', action: 'update', title: content });
  const title = text(answer.final.title).trim() || content;
  const old = await ports.repo.getMemory(id);
  const outcome = await ports.repo.updateMemory(id, title);
  if (isWriteFailure(ports, 'memory', 'updateMemory', outcome)) return toolError(missingIdText('改'), missingIdUser('改'));
  const display: ToolDisplay = { kind: 'memory', action: 'update', title: await storedText(ports, id, title) };
  if (old) display.undo = { kind: 'memory', id, op: 'patch', patch: { text: old.text } };
  else display.undoable = false;
  return toolOk('已更新这条记忆', { id, display });
}

async function forget(ports: AgentPorts, args: MemoryArgs, signal?: AbortSignal): Promise<ToolOutcome> {
  const id = text(args.id).trim();
  if (!id) return toolProtocolError('缺少 id');
  const answer = await ports.confirm.request({ kind: 'memory', title: '忘掉这条记忆' }, signal);
  if (!answer.accepted) return toolDeclined('用户保留了这条记忆', { kind: 'memory', action: 'delete', title: '这条记忆' });
  const old = await ports.repo.getMemory(id);
  const outcome = await ports.repo.deleteMemory(id);
  if (isWriteFailure(ports, 'memory', 'deleteMemory', outcome)) return toolError(missingIdText('忘'), missingIdUser('忘'));
  const display: ToolDisplay = { kind: 'memory', action: 'delete', title: '已忘掉一条记忆' };
  if (old) display.undo = { kind: 'memory', id, op: 'restore', patch: (old.snapshot ?? { id, text: old.text }) as unknown as Record<string, unknown> };
  else display.undoable = false;
  return toolOk('已忘掉这条', { id, display });
}

export function memoryTool(ports: AgentPorts): AgentTool<MemoryArgs> {
  return {
    name: 'memory',
    label: '长期记忆',
    description: MEMORY_TOOL_DESCRIPTION,
    parameters: MEMORY_PARAMETERS,
    executionMode: 'sequential',
    async execute(_id, args, signal) {
      try {
        if (args.action === 'search') return await search(ports, args);
        if (args.action === 'add') return await add(ports, args, signal);
        if (args.action === 'update') return await update(ports, args, signal);
        return await forget(ports, args, signal);
      } catch (err) {
        const action = args?.action === 'search' ? 'search' : args?.action === 'add' ? 'create' : String(args?.action ?? 'update');
        return failureResult(ports, 'memory', '记忆', err, { kind: 'memory', action, title: text(args?.content) });
      }
    },
  };
}

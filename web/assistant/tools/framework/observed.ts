// Facts the assistant noticed by itself in a conversation: written as "observed" facts, shown to the
// user as one receipt with undo (or an undoable toast each when there is no chat to show it), and
// labelled by their source whenever they are shown back to the model.
import type { AgentPorts, MemoryHit } from '../../ports/types';
import type { ToolDisplay } from './results';
import { readMoment } from './timeChecks';

export const OBSERVED_KIND = 'observed';

export function observedHeadline(n: number): string {
  return `顺手记下了 ${n} 条 —— 卡上有撤销`;
}

export async function rememberObserved(ports: Pick<AgentPorts, 'repo' | 'receipt' | 'confirm'>, texts: readonly string[]): Promise<string[]> {
  const ids: string[] = [];
  const cards: ToolDisplay[] = [];
  for (const text of texts) {
    const id = await ports.repo.addMemory(text, OBSERVED_KIND);
    // A fact the store did not take gets no card: it would offer to undo something that is not there.
    if (!id) continue;
    ids.push(id);
    cards.push({ kind: 'memory', action: 'create', title: text, undo: { kind: 'memory', id, op: 'remove' } });
  }
  if (cards.length === 0) return ids;
  if (ports.receipt) {
    ports.receipt.cards(observedHeadline(cards.length), cards);
  } else {
    cards.forEach((card, i) => ports.confirm.notifyUndoable('记住了:' + card.title, () => ports.repo.deleteMemory(ids[i])));
  }
  return ids;
}

/** A fact as the model reads it: observed facts carry the day they were noticed, unknown sources say so. */
export function factDisplayText(hit: Pick<MemoryHit, 'text' | 'kind' | 'at'>): string {
  if (hit.kind === OBSERVED_KIND) {
    const ms = readMoment(hit.at);
    if (ms === null) return '(观察)' + hit.text;
    const d = new Date(ms);
    return `(观察·${d.getMonth() + 1}月${d.getDate()}日)` + hit.text;
  }
  if (!hit.kind) return '(来源未记)' + hit.text;
  return hit.text;
}

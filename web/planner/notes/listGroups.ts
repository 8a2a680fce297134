// The blocks as the renderer draws them: runs of list items of one kind become one list.
import type { NoteBlock } from './model';

type Item = Extract<NoteBlock, { b: 'li' }>;

export type RenderBlock = Exclude<NoteBlock, Item> | { b: 'list'; ordered: boolean; start: number; items: Item[] };

export function groupListBlocks(blocks: readonly NoteBlock[]): RenderBlock[] {
  const out: RenderBlock[] = [];
  for (const block of blocks) {
    if (block.b !== 'li') {
      out.push(block);
      continue;
    }
    const last = out[out.length - 1];
    if (last?.b === 'list' && last.ordered === block.ordered) {
      last.items.push(block);
      continue;
    }
    const first = parseInt(block.marker, 10);
    out.push({ b: 'list', ordered: block.ordered, start: block.ordered && Number.isFinite(first) ? first : 1, items: [block] });
  }
  return out;
}

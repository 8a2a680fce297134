// Which remembered facts the memory card lists, and under which heading.
import type { MemoryFact } from '../../assistant/ports/types';

export type MemoryGroupKey = 'profile' | 'people' | 'worry';

export const MEMORY_GROUPS: ReadonlyArray<{ category: MemoryGroupKey; label: string; hint?: string }> = [
  { category: 'profile', label: '称呼与作息' },
  { category: 'people', label: '在意的人和事' },
  { category: 'worry', label: '近期烦恼', hint: '30 天后自动淡出' },
];

export const WORRY_FADE_DAYS = 30;
const DAY_MS = 86_400_000;

/** A fact without a known category counts as one about people and things. */
export const groupOf = (f: Pick<MemoryFact, 'category'>): MemoryGroupKey =>
  f.category === 'profile' || f.category === 'worry' ? f.category : 'people';

/** Days until a worry fades, never below 0; nothing for other facts. */
export function worryDays(f: Pick<MemoryFact, 'category' | 'createdAt'>, now: number): number | undefined {
  if (groupOf(f) !== 'worry') return undefined;
  const created = Date.parse(f.createdAt);
  if (!Number.isFinite(created)) return WORRY_FADE_DAYS;
  return Math.max(0, Math.ceil(WORRY_FADE_DAYS - (now - created) / DAY_MS));
}

/** The facts shown: faded worries (older than 30 days) are neither listed nor counted. */
export function shownFacts(facts: readonly MemoryFact[], now: number): Array<MemoryFact & { group: MemoryGroupKey }> {
  return facts.filter((f) => worryDays(f, now) !== 0).map((f) => ({ ...f, group: groupOf(f) }));
}

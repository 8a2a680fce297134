// Which remembered facts the memory card lists, and under which heading.
import { categoryOf, isFaded, MEMORY_CATEGORIES, worryDaysLeft, type MemoryCategory } from '../../assistant/memory/model';
import type { MemoryFact } from '../../assistant/ports/types';

export const MEMORY_GROUPS = MEMORY_CATEGORIES;
export const worryDays = worryDaysLeft;

/** The facts shown: faded worries (older than 30 days) are neither listed nor counted. */
export function shownFacts(facts: readonly MemoryFact[], now: number): Array<MemoryFact & { group: MemoryCategory }> {
  return facts.filter((f) => !isFaded(f, now)).map((f) => ({ ...f, group: categoryOf(f) }));
}

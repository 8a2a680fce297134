// Remembered facts about the user: their categories, how a category is guessed from the words, and
// how a worry fades from the settings list after a month (it stays stored and known to the assistant).
import type { MemoryFact } from '../ports/types';

export type { MemoryFact };

export type MemoryCategory = 'profile' | 'people' | 'worry';

export const MEMORY_CATEGORIES: ReadonlyArray<{ category: MemoryCategory; label: string; hint?: string }> = [
  { category: 'profile', label: '称呼与作息' },
  { category: 'people', label: '在意的人和事' },
  { category: 'worry', label: '近期烦恼', hint: '30 天后自动淡出' },
];

export const WORRY_FADE_DAYS = 30;
export const MEMORY_TEXT_MAX = 200;

const PROFILE_WORDS = ['叫我', '称呼', '作息', '几点睡', '几点起', '习惯', '喜欢被'];
const WORRY_WORDS = ['担心', '焦虑', '压力', '烦', '难受', '撑不住', '愁'];

/** The category of a new fact when none is given: the first list whose word the text holds. */
export function deriveCategory(text: string): MemoryCategory {
  if (PROFILE_WORDS.some((w) => text.includes(w))) return 'profile';
  if (WORRY_WORDS.some((w) => text.includes(w))) return 'worry';
  return 'people';
}

/** A fact without a category counts as one about people and things. */
export function categoryOf(fact: Pick<MemoryFact, 'category'>): MemoryCategory {
  return fact.category === 'profile' || fact.category === 'worry' ? fact.category : 'people';
}

const DAY_MS = 86_400_000;

/** Days until a worry fades (never below 0); none for facts that are not worries. */
export function worryDaysLeft(fact: Pick<MemoryFact, 'category' | 'createdAt'>, now: number): number | undefined {
  if (categoryOf(fact) !== 'worry') return undefined;
  const created = Date.parse(fact.createdAt);
  // A worry of unreadable age has not been seen to age: it shows in full.
  if (!Number.isFinite(created)) return WORRY_FADE_DAYS;
  return Math.max(0, Math.ceil(WORRY_FADE_DAYS - (now - created) / DAY_MS));
}

export function isFaded(fact: Pick<MemoryFact, 'category' | 'createdAt'>, now: number): boolean {
  return worryDaysLeft(fact, now) === 0;
}

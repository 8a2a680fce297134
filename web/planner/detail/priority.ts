// Priority names as the planner shows them, in the order the pickers list them.
import type { Priority } from '../schedule';

export const PRIORITY_LABEL: Record<Priority, string> = { high: '高', mid: '中', low: '低' };
export const PRIORITY_ORDER: Priority[] = ['high', 'mid', 'low'];

/** A stored priority outside the three counts as "mid", as the to-do order reads it. */
export function priorityOf(value: unknown): Priority {
  return value === 'high' || value === 'low' ? value : 'mid';
}

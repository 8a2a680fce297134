// The label of one row of a batch card.
import type { BatchCard } from './batch';
import { headline, runningLabel } from './toolCardText';

export function rowLabel(c: BatchCard, groupSize = 1): string {
  if (c.display) return `${headline(c.display, c.name)} · ${c.display.title}`;
  if (c.status === 'failed') return groupSize > 1 ? `${groupSize} 条没记上` : '有一条没记上';
  if (c.status === 'protocol') return groupSize > 1 ? `同一次调用试了 ${groupSize} 次,都没被接受` : '这次调用没被接受';
  if (c.status === 'interrupted') return '这条没动';
  if (c.status === 'running') return runningLabel(c.name);
  return '';
}

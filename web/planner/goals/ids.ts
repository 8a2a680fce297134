// Goals ("g") and habits ("h") share one counter, seeded at module load. A value already borne
// by a goal, a habit or a trash entry (under either letter) is passed over, so a number names one
// record only.
import { isRetiredId } from '../../shell/store/retiredIds';

let counter = Date.now() % 100000;

export function nextGoalsId(prefix: 'g' | 'h', inUse: (id: string) => boolean): string {
  do ++counter;
  while (inUse(`g${counter}`) || inUse(`h${counter}`) || isRetiredId(`g${counter}`) || isRetiredId(`h${counter}`));
  return `${prefix}${counter}`;
}

// Picking one of a receipt's two time options: the first keeps what was written, the other moves it.
import { useSchedule } from '../../planner/store';
import { push } from '../../shell/toast/toastStore';
import type { TimeOption, ToolDisplay } from '../tools/framework/results';

export function pickAlternative(display: ToolDisplay, index: number): void {
  const option: TimeOption | undefined = display.alternatives?.options[index];
  const target = display.undo;
  if (index === 0 || !option || !target) return;
  if (target.kind === 'event') useSchedule.updateEvent(target.id, { startAt: option.startAt, endAt: option.endAt });
  else if (target.kind === 'todo') useSchedule.updateTodo(target.id, { dueAt: option.startAt, endAt: option.endAt });
  else return;
  push({ text: `改到 ${option.label} 了`, icon: 'check' });
}

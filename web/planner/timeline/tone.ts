// The colour set of an event block and which repeats crowd a timeline.
import type { EventRecord, RepeatKind } from '../schedule';

export type BlockTone = 'mute' | 'cyan' | 'accent';

/** "mute" for a done or past block, "cyan" for an all-day event, else "accent". */
export function blockTone(event: Pick<EventRecord, 'allDay'>, muted: boolean): BlockTone {
  if (muted) return 'mute';
  return event.allDay ? 'cyan' : 'accent';
}

/** The width of the bar a tone draws down a block's left side. */
export const TONE_BAR_PX = 3;

/** Background, text and the left bar of each tone, from the design tokens. */
export const TONE_STYLE: Record<BlockTone, string> = {
  accent: `background: var(--block); color: var(--block-ink); border-left: ${TONE_BAR_PX}px solid var(--accent);`,
  cyan: `background: var(--cyan-soft); color: var(--cyan-ink); border-left: ${TONE_BAR_PX}px solid var(--cyan);`,
  mute: `background: var(--mute); color: var(--mute-ink); border-left: ${TONE_BAR_PX}px solid var(--mute-line);`,
};

/** Events that repeat every day or every weekday, which the week view draws as thin muted bars. */
export function isDenseRepeat(event: { repeat?: RepeatKind }): boolean {
  return event.repeat === 'daily' || event.repeat === 'weekdays';
}

// What the calendar views hand back to the screen that hosts them.
import type { MenuTarget } from '../menus/menuTime';

/** The selected item, drawn with a ring. */
export interface CalendarSelection {
  kind: 'event' | 'todo';
  id: string;
  day?: string;
}

export type OpenItem = (kind: 'event' | 'todo', id: string, dayKey?: string) => void;
export type ContextRequest = (target: Exclude<MenuTarget, { kind: 'picked' }>, x: number, y: number) => void;

export const isSelected = (sel: CalendarSelection | null | undefined, kind: 'event' | 'todo', id: string, day?: string): boolean =>
  !!sel && sel.kind === kind && sel.id === id && (kind !== 'event' || !sel.day || !day || sel.day === day);

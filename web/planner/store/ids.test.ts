// New ids pass over every value a record bears, wherever it stands, and long runs of them.
import { describe, expect, it } from 'vitest';
import { nextId } from './ids';
import type { ScheduleLists } from './state';

const empty: ScheduleLists = { events: [], todos: [], trash: [], slots: [] };
const rec = (id: string, subtasks: string[] = []) => ({ id, title: id, activity: [], subtasks: subtasks.map((s) => ({ id: s, title: s, done: false })) });

describe('nextId', () => {
  it('passes over the ids of events, to-dos, the trash, subtasks and slots, past a run longer than one look-up', () => {
    const first = Number(nextId(empty).slice(1));
    const id = (k: number) => `i${first + k}`;
    // 1…200 borne, spread over every place an id can stand; 201 is free, 202 borne by a slot.
    const kinds = ['event', 'todo', 'trash', 'todo sub', 'event sub', 'slot'] as const;
    const lists = { events: [] as unknown[], todos: [] as unknown[], trash: [] as unknown[], slots: [] as unknown[] };
    for (let k = 1; k <= 200; k++) {
      const kind = kinds[k % kinds.length];
      if (kind === 'event') lists.events.push(rec(id(k)));
      if (kind === 'todo') lists.todos.push(rec(id(k)));
      if (kind === 'trash') lists.trash.push(rec(id(k)));
      if (kind === 'todo sub') lists.todos.push(rec(`x${k}`, [id(k)]));
      if (kind === 'event sub') lists.events.push(rec(`y${k}`, ['z', id(k)]));
      if (kind === 'slot') lists.slots.push({ id: id(k), todoId: 'x', startAt: '', endAt: '', done: false });
    }
    lists.slots.push({ id: id(202), todoId: 'x', startAt: '', endAt: '', done: false });
    const s = lists as unknown as ScheduleLists;
    expect(nextId(s)).toBe(id(201));
    expect(nextId(s)).toBe(id(203));
    expect(nextId(empty)).toBe(id(204));
  });
});

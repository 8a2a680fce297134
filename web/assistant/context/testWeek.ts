// A busy week for measuring the local model's first request: the real schedule store, memory and
// seven tools, with as many events, open to-dos and facts as asked. Callers pin the clock at WEEK_T0.
import { vi } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import type { MemoryFact } from '../ports/types';

/** Tuesday 2026-03-10 09:00 in Shanghai. */
export const WEEK_T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
const at = (local: string) => new Date(local + '+08:00').toISOString();

/** A busy week over the real stores and the real seven tools: n events from today on, n open to-dos (six of them due, one overdue), n facts. */
export async function busyWeek(events: number, todos: number, facts: number) {
  vi.resetModules();
  const S = await import('../../planner/store');
  const P = await import('../ports');
  const C = await import('./index');
  const { buildTools } = await import('../tools');
  const day = (i: number) => `2026-03-${String(10 + (i % 7)).padStart(2, '0')}`;
  const hour = (i: number) => String(8 + ((i * 2) % 12)).padStart(2, '0');
  const eventRecords = Array.from({ length: events }, (_, i) => ({
    id: 'e' + i,
    title: (i % 2 ? '评审 ' : '站会 ') + i,
    startAt: at(`${day(i)}T${hour(i)}:00:00`),
    endAt: at(`${day(i)}T${hour(i)}:30:00`),
    ...(i % 2 ? { location: '三楼' } : {}),
    remindBeforeMin: 15,
    repeat: 'none',
    activity: [],
  }));
  const todoRecords = Array.from({ length: todos }, (_, i) => ({
    id: 't' + i,
    title: '报销 ' + i,
    priority: 'mid',
    done: false,
    activity: [],
    ...(i % 2 && (i < 10 || i === 19) ? { dueAt: at(`${i === 19 ? '2026-03-09' : day(Math.floor(i / 2))}T18:00:00`) } : {}),
  }));
  await S.useSchedule.hydrate(fakeKv({ events: eventRecords, todos: todoRecords }));
  const factList: MemoryFact[] = Array.from({ length: facts }, (_, i) => ({
    id: 'm' + i,
    text: `喜欢周末去爬山,也在学做饭(第 ${i} 条)`,
    createdAt: new Date(WEEK_T0 - (i + 1) * 86_400_000).toISOString(),
    source: { at: new Date(WEEK_T0 - (i + 1) * 86_400_000).toISOString(), kind: 'said' },
  }));
  P.setMemorySource({ facts: () => factList, add() {}, update() {}, remove() {} });
  const ports = P.buildPorts({ prefs: () => ({ nickname: '小周', privacyMode: false }), signedIn: () => false, timeZone: () => 'Asia/Shanghai' });
  return { prompt: await C.localPrompt(ports), tools: buildTools(ports), ports, C };
}

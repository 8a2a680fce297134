// A heavy user's schedule built in the stores' record shapes: years of to-dos (most of them done, some
// ranked by hand, some staged, with notes, activity and subtasks) and events (a few hundred repeating,
// with skipped and done days), spread around a given moment. The same seed gives the same lists.
import type { EventRecord, Priority, TodoRecord } from '../../web/planner/schedule';

export interface HeavyOptions {
  /** The moment the data is centred on (epoch ms). */
  now: number;
  todos: number;
  /** Share of the to-dos that are done. */
  doneShare?: number;
  events: number;
  repeating?: number;
  seed?: number;
}

const DAY = 86_400_000;
const PRIORITIES: Priority[] = ['high', 'mid', 'low'];
const WORDS = ['写周报', '交房租', '买牛奶', '体检', '取快递', '回邮件', '整理发票', '给妈妈打电话', '读书', '修自行车', '准备面试', '订机票'];
const REPEATS: EventRecord['repeat'][] = ['daily', 'weekdays', 'weekly', 'monthly'];

/** A small fixed-seed generator (mulberry32), so a failing comparison can be run again as it was. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A moment on a quarter hour, `days` away from `now`. */
const quarter = (now: number, days: number, rnd: () => number) => {
  const t = now + days * DAY + Math.floor(rnd() * 96) * 15 * 60_000;
  return t - (t % (15 * 60_000));
};

export function heavySchedule(o: HeavyOptions): { todos: TodoRecord[]; events: EventRecord[]; trash: []; slots: [] } {
  const rnd = random(o.seed ?? 1);
  const pick = <T>(xs: readonly T[]) => xs[Math.floor(rnd() * xs.length)];
  const iso = (t: number) => new Date(t).toISOString();
  const todos: TodoRecord[] = [];
  const doneShare = o.doneShare ?? 0.75;
  for (let i = 0; i < o.todos; i++) {
    const done = rnd() < doneShare;
    // Done ones lie in the past; open ones from a month back to a year ahead.
    const days = done ? -Math.floor(rnd() * 5 * 365) : Math.floor(rnd() * 395) - 30;
    const due = rnd() < 0.85 ? quarter(o.now, days, rnd) : undefined;
    const allDay = due !== undefined && rnd() < 0.2;
    const created = (due ?? o.now) - Math.floor(rnd() * 30) * DAY;
    const t: TodoRecord = {
      id: 'h' + i.toString(36),
      title: pick(WORDS) + ' ' + i,
      priority: pick(PRIORITIES),
      done,
      activity: [{ at: iso(created), text: '手动创建' }],
    };
    if (due !== undefined) t.dueAt = allDay ? iso(new Date(due).setHours(0, 0, 0, 0)) : iso(due);
    if (allDay) t.allDay = true;
    if (due !== undefined && !allDay && rnd() < 0.3) t.endAt = iso(due + (1 + Math.floor(rnd() * 8)) * 15 * 60_000);
    if (done) t.doneAt = iso((due ?? o.now) + 3_600_000);
    // Ties on the due time are common (the same quarter hour): the priority then decides.
    if (!done && rnd() < 0.25) t.stage = rnd() < 0.5 ? 'doing' : 'waiting';
    if (!done && rnd() < 0.05) t.manualRank = Math.floor(rnd() * 1000) - 500;
    if (rnd() < 0.3) t.note = '记一下:' + pick(WORDS) + '\n\n第二行 https://example.com/' + i;
    if (rnd() < 0.2) t.subtasks = [{ id: t.id + 's', title: pick(WORDS), done: rnd() < 0.5 }];
    if (rnd() < 0.1) t.tags = [pick(['工作', '家里', '学习'])];
    todos.push(t);
  }
  const events: EventRecord[] = [];
  const repeating = o.repeating ?? Math.round(o.events * 0.06);
  for (let i = 0; i < o.events; i++) {
    const repeat = i < repeating ? REPEATS[i % REPEATS.length] : 'none';
    const start = quarter(o.now, Math.floor(rnd() * 5 * 365) - 4 * 365, rnd);
    const allDay = repeat === 'none' && rnd() < 0.05;
    const e: EventRecord = {
      id: 'e' + i.toString(36),
      title: pick(['周会', '晨跑', '午饭', '评审', '复诊', '家长会']) + ' ' + i,
      startAt: allDay ? iso(new Date(start).setHours(0, 0, 0, 0)) : iso(start),
      remindBeforeMin: 15,
      repeat,
      activity: [{ at: iso(start - DAY), text: '手动创建' }],
    };
    if (allDay) e.allDay = true;
    else e.endAt = iso(start + (2 + Math.floor(rnd() * 6)) * 15 * 60_000);
    if (repeat !== 'none') {
      e.skippedOn = Array.from({ length: 3 }, (_, k) => new Date(o.now - (k + 1) * 7 * DAY).toISOString().slice(0, 10));
      e.doneOn = [new Date(o.now - DAY).toISOString().slice(0, 10)];
    }
    events.push(e);
  }
  return { todos, events, trash: [], slots: [] };
}

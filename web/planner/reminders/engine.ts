// The day's reminder engine: builds the current day's list from the schedule and the care
// settings, holds reminders back during quiet hours, a pause or a meeting, catches up and
// carries over what was missed, and fires what is due. Everything outside comes through `deps`.
import { dayjs } from '../../shell/dates';
import { dayKey } from '../schedule';
import {
  ALL_DAY_LABEL,
  BRIEF_TITLE,
  CARE_FIRST_HOUR,
  CARE_LAST_HOUR,
  CARE_STALE_MS,
  CATCH_UP_MS,
  CATCH_UP_NOTE,
  EVENT_NOTIFY_TITLE,
  HOLD_PERIOD_LABEL,
  LATE_AFTER_MS,
  LINE_SEP,
  MEETING_DEFAULT_MIN,
  NOON_MINUTE,
  NOTE_BRIEF_TOO_LATE,
  NOTE_CARRIED_AWAY,
  NOTE_DISMISSED,
  NOTE_MEETING_SILENCED,
  NOTE_NOT_MADE_UP,
  NOTE_NOT_TODAY,
  NOTE_QUIET_SKIPPED,
  NOTE_SKIP_ONCE,
  NOTE_SOURCE_GONE,
  REVIEW_TITLE,
  SIT_TITLE,
  SUMMARY_TITLE,
  WATER_TITLE,
  briefReminderId,
  eventReminderId,
  holdReasonOf,
  isCareKind,
  reminderDueAt,
  reviewReminderId,
  sitReminderId,
  todoReminderId,
  waterReminderId,
  type HoldReason,
  type ReminderItem,
  type ReminderKind,
  type ReminderStateRecord,
} from './items';
import { lateLabel, recentDayKeys, waterHours } from './labels';

export interface ReminderEvent {
  id: string;
  title: string;
  location?: string;
  startAt: number;
  endAt?: number;
  remindBeforeMin: number;
  /** A day's event (a birthday, a holiday, a trip): it has no hour of its own. */
  allDay?: boolean;
}

export interface ReminderTodo {
  id: string;
  title: string;
  dueAt: number;
}

/** Quiet hours as "HH:mm" texts, and whether running meetings hold reminders. */
export interface QuietHours {
  start: string;
  end: string;
  meeting: boolean;
}

/** The care settings the engine reads. */
export interface ReminderCare {
  brief: boolean;
  briefTime: string;
  review: boolean;
  reviewTime: string;
  careEnabled: boolean;
  water: boolean;
  waterEveryH: number;
  sit: boolean;
  sitEveryMin?: number;
}

export interface NotifyMeta {
  id: string;
  kind: ReminderKind;
}

export interface ReminderDeps {
  now(): number;
  /** With meta an actionable reminder toast, without a plain notification. */
  notify(title: string, body: string, meta?: NotifyMeta): void;
  inApp(item: ReminderItem): void;
  quiet(): QuietHours;
  eventsToday(): ReminderEvent[];
  /** Tomorrow's occurrences: those whose lead reaches back into today are today's reminders. */
  eventsTomorrow?(): ReminderEvent[];
  todosToday?(): ReminderTodo[];
  care(): ReminderCare;
  /** Title and body of the morning brief; without them the brief reads like any reminder. */
  briefContent?(): { title: string; body: string } | undefined;
  sittingMin?(): number;
  resetSitting?(): void;
  onBrief?(kind: 'daily_brief' | 'daily_review'): void;
  load(dayKey: string): ReminderItem[] | null;
  save(dayKey: string, items: ReminderItem[]): void;
  /** Given a newly built item, the item to insert (synchronisation may give it another state). */
  adopt?(item: ReminderItem): ReminderItem;
  /** A tick changed the list by itself (a new day, a hold, a skip): whoever shows it reads it again. */
  changed?(): void;
  /** No earlier run kept a day's list: what fell due before this start was never missed. */
  firstStart?: boolean;
}

/** A reminder state as synchronisation hands it back; loose, since it comes from elsewhere. */
export interface SyncedReminderState {
  id: string;
  state?: string;
  snoozeUntil?: unknown;
  note?: unknown;
}

const MIN = 60_000;
const DAY_MIN = 24 * 60;
/** An all-day event rings in the morning of its day, not at its nominal 00:00 start. */
const ALL_DAY_RING_MINUTE = 9 * 60;
const SUMMARY_ORDER: HoldReason[] = ['meeting', 'quiet', 'paused', 'carried'];
const SUMMARY_LINES = 3;

/** Minutes of an "HH:mm" text; a missing minute part counts as 0, garbage gives NaN. */
function clockMinutes(text: string): number {
  const [h, m] = String(text ?? '').split(':');
  if (h === undefined || h.trim() === '') return NaN;
  return Number(h) * 60 + (m === undefined || m.trim() === '' ? 0 : Number(m));
}

function minuteOfDay(t: number): number {
  const d = dayjs(t);
  return d.hour() * 60 + d.minute();
}

/** Epoch ms of the given minute of t's local day. */
function atMinute(t: number, minutes: number): number {
  return dayjs(t).startOf('day').hour(Math.floor(minutes / 60)).minute(minutes % 60).valueOf();
}

const isBrief = (item: ReminderItem) => item.kind === 'daily_brief';
const isEventOrTodo = (item: ReminderItem) => item.kind === 'event' || item.kind === 'todo';
/** Kinds that are never carried over to another day. */
const dayBound = (item: ReminderItem) =>
  isCareKind(item.kind) || item.kind === 'daily_brief' || item.kind === 'daily_review';

/** Whether t falls in the quiet hours from `start` to `end` ("HH:mm"; a span may wrap midnight). */
function quietAt(quiet: Pick<QuietHours, 'start' | 'end'>, t: number): boolean {
  const s = clockMinutes(quiet.start);
  const e = clockMinutes(quiet.end);
  if (!Number.isFinite(s) || !Number.isFinite(e) || s === e) return false;
  const m = minuteOfDay(t);
  return s > e ? m >= s || m < e : s <= m && m < e;
}

/**
 * When an occurrence's reminder is due: its lead before its start. An all-day event has no hour of
 * its own: it rings on its day at 09:00, or when the quiet hours that cover 09:00 end; a lead shorter
 * than a day does not move it to the evening before, and a lead of a day or more counts back from
 * that morning hour.
 */
export function eventReminderAt(o: Pick<ReminderEvent, 'startAt' | 'remindBeforeMin' | 'allDay'>, quiet: Pick<QuietHours, 'start' | 'end'>): number {
  const lead = o.remindBeforeMin || 0;
  if (!o.allDay) return o.startAt - lead * MIN;
  let ring = atMinute(o.startAt, ALL_DAY_RING_MINUTE);
  if (quietAt(quiet, ring)) {
    const end = clockMinutes(quiet.end);
    if (end > ALL_DAY_RING_MINUTE) ring = atMinute(o.startAt, end);
  }
  return lead >= DAY_MIN ? ring - lead * MIN : ring;
}

export function snoozeMinutes(count: number): number {
  return count >= 3 ? 30 : 10;
}

export class ReminderScheduler {
  deps: ReminderDeps;
  items: ReminderItem[] = [];
  date = '';
  timer: ReturnType<typeof setInterval> | null = null;
  pausedUntil = 0;

  constructor(deps: ReminderDeps) {
    this.deps = deps;
  }

  start(intervalMs = 30_000, useTimer = true): void {
    this.rebuild();
    this.carryForward(this.deps.now());
    this.compensate();
    this.tick();
    if (!useTimer) return;
    this.stop();
    this.timer = setInterval(() => this.tick(), intervalMs);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  persist(): void {
    if (this.date) this.deps.save(this.date, this.items.slice());
  }

  list(): ReminderItem[] {
    return this.items.slice();
  }

  // ---- holds ----

  inQuiet(t: number): boolean {
    return quietAt(this.deps.quiet(), t);
  }

  held(t: number): boolean {
    return this.inQuiet(t) || t < this.pausedUntil;
  }

  holdReason(t: number): 'quiet' | 'paused' {
    return this.inQuiet(t) ? 'quiet' : 'paused';
  }

  inMeeting(t: number): boolean {
    if (!this.deps.quiet().meeting) return false;
    return this.deps.eventsToday().some((o) => {
      // A day's event is no meeting: it would hold every to-do of its day until midnight.
      if (o.allDay) return false;
      const end = typeof o.endAt === 'number' ? o.endAt : o.startAt + MEETING_DEFAULT_MIN * MIN;
      return o.startAt <= t && t < end;
    });
  }

  pause(minutes: number): void {
    this.pausedUntil = this.deps.now() + minutes * MIN;
  }

  resume(): void {
    this.pausedUntil = 0;
    this.tick();
  }

  pausedUntilAt(): number {
    return this.pausedUntil > this.deps.now() ? this.pausedUntil : 0;
  }

  // ---- building the day ----

  /** Moves to the day of `now` when it changed; unfinished reminders go along. */
  rollDay(now: number): boolean {
    const key = dayKey(now);
    if (key === this.date) return false;
    const oldKey = this.date;
    const old = this.items;
    const picked = old.filter(
      (it) =>
        !dayBound(it) &&
        (it.state === 'quiet_held' || it.state === 'snoozed' || (it.state === 'pending' && it.fireAt <= now)),
    );
    this.date = key;
    this.items = [...(this.deps.load(key) ?? [])];
    for (const it of picked) {
      if (this.items.some((x) => x.id === it.id)) continue;
      const copy: ReminderItem = { ...it, carried: true };
      if (it.state === 'pending') {
        copy.state = 'quiet_held';
        copy.heldBy = 'carried';
      }
      this.items.push(copy);
      it.state = 'skipped';
      it.note = NOTE_CARRIED_AWAY;
    }
    if (oldKey) this.deps.save(oldKey, old.slice());
    return true;
  }

  /**
   * An occurrence's reminder belongs to the day its reminder is due on, under the occurrence's own
   * day in its id: an event at 00:10 with a 15-minute lead rings at 23:55 from the evening's list.
   * Today's list leaves out today's occurrences that yesterday's list already holds that way.
   */
  private eventCandidates(now: number): ReminderItem[] {
    const day = this.date;
    const dayStart = dayjs(now).startOf('day');
    const nextStart = dayStart.add(1, 'day').valueOf();
    const tomorrow = dayKey(nextStart);
    let yesterday: Set<string> | null = null;
    const heldYesterday = (id: string) => {
      yesterday ??= new Set((this.deps.load(dayKey(dayStart.subtract(1, 'day'))) ?? []).map((x) => x.id));
      return yesterday.has(id);
    };
    const item = (o: ReminderEvent, occurrenceDay: string): ReminderItem => {
      const it: ReminderItem = {
        id: eventReminderId(o.id, occurrenceDay),
        kind: 'event',
        refId: o.id,
        title: o.title,
        fireAt: eventReminderAt(o, this.deps.quiet()),
        at: o.startAt,
        state: 'pending',
      };
      if (o.location) it.location = o.location;
      if (o.allDay) it.allDay = true;
      return it;
    };
    const out: ReminderItem[] = [];
    for (const o of this.deps.eventsToday()) {
      const it = item(o, day);
      if (it.fireAt < dayStart.valueOf() && heldYesterday(it.id)) continue;
      out.push(it);
    }
    for (const o of this.deps.eventsTomorrow?.() ?? []) {
      const it = item(o, tomorrow);
      if (it.fireAt < nextStart) out.push(it);
    }
    return out;
  }

  private candidates(now: number): ReminderItem[] {
    const day = this.date;
    const out: ReminderItem[] = this.eventCandidates(now);
    for (const t of this.deps.todosToday?.() ?? []) {
      out.push({
        id: todoReminderId(t.id, day),
        kind: 'todo',
        refId: t.id,
        title: t.title,
        fireAt: t.dueAt,
        at: t.dueAt,
        state: 'pending',
      });
    }
    const care = this.deps.care();
    const timed = (id: string, kind: ReminderKind, title: string, time: string) => {
      const m = clockMinutes(time);
      // An unreadable time gives no reminder rather than one that never comes.
      if (Number.isFinite(m)) out.push({ id, kind, title, fireAt: atMinute(now, m), state: 'pending' });
    };
    if (care.brief) timed(briefReminderId(day), 'daily_brief', BRIEF_TITLE, care.briefTime);
    if (care.review) timed(reviewReminderId(day), 'daily_review', REVIEW_TITLE, care.reviewTime);
    if (care.careEnabled && care.water) {
      for (const h of waterHours(care.waterEveryH)) {
        out.push({
          id: waterReminderId(day, h),
          kind: 'care_water',
          title: WATER_TITLE,
          fireAt: atMinute(now, h * 60),
          state: 'pending',
        });
      }
    }
    return out;
  }

  /** Rebuilds the day's list from the schedule and care settings, keeping what already happened. */
  rebuild(): void {
    const now = this.deps.now();
    this.rollDay(now);
    const fresh = this.candidates(now);
    const current = new Map(this.items.map((it) => [it.id, it]));
    const matched = new Set<string>();
    const next: ReminderItem[] = [];
    for (const c of fresh) {
      const cur = current.get(c.id);
      if (!cur) {
        next.push(this.deps.adopt ? this.deps.adopt(c) : c);
        continue;
      }
      matched.add(c.id);
      const updated: ReminderItem = { ...cur, fireAt: c.fireAt, title: c.title };
      if (c.at !== undefined) updated.at = c.at;
      if (c.allDay) updated.allDay = true;
      else delete updated.allDay;
      const timeOf = (x: ReminderItem) => (x.at !== undefined ? x.at : x.fireAt);
      if (timeOf(cur) === timeOf(c)) next.push(updated);
      else if (cur.state === 'done' || cur.state === 'skipped' || cur.state === 'snoozed') next.push(updated);
      else if (c.fireAt > now) {
        // Moved to a later moment: the reminder starts over, but remembers how often it was snoozed.
        const restart: ReminderItem = { ...c };
        if (cur.snoozeCount !== undefined) restart.snoozeCount = cur.snoozeCount;
        next.push(restart);
      } else next.push(updated);
    }
    const refIds = new Set(fresh.map((c) => c.refId).filter((r) => r !== undefined));
    for (const cur of this.items) {
      if (matched.has(cur.id)) continue;
      if (cur.carried) {
        // A carried reminder the user finished stays visible (and synchronised) as done.
        if (cur.state !== 'skipped') next.push(cur);
        continue;
      }
      if (cur.state === 'pending') continue;
      if (
        cur.refId !== undefined &&
        !refIds.has(cur.refId) &&
        (cur.state === 'snoozed' || cur.state === 'quiet_held')
      ) {
        cur.state = 'skipped';
        cur.note = NOTE_SOURCE_GONE;
        delete cur.snoozeUntil;
      }
      next.push(cur);
    }
    next.sort((a, b) => a.fireAt - b.fireAt);
    this.items = next;
    this.persist();
  }

  /** At start: takes over the unfinished reminders of the previous days. */
  carryForward(now: number): void {
    let appended = false;
    for (const key of recentDayKeys(now).slice(1)) {
      const list = this.deps.load(key);
      if (!list || list.length === 0) continue;
      let changed = false;
      for (const it of list) {
        const open =
          (it.state === 'pending' && it.fireAt <= now) || it.state === 'snoozed' || it.state === 'quiet_held';
        if (!open || dayBound(it) || this.items.some((x) => x.id === it.id)) continue;
        this.items.push({ ...it, carried: true });
        it.state = 'skipped';
        it.note = NOTE_CARRIED_AWAY;
        changed = true;
      }
      if (changed) {
        this.deps.save(key, list.slice());
        appended = true;
      }
    }
    // Saved at once so that a carried reminder is never in neither list.
    if (appended) this.persist();
  }

  /** At start: delivers, holds or drops what came due while the program was not running. */
  compensate(): void {
    const now = this.deps.now();
    const heldNow = this.held(now);
    for (const it of this.items) {
      if (it.state !== 'pending' || it.fireAt > now - CATCH_UP_MS) continue;
      // Before the very first run there was nothing to wake from: nothing is made up as missed.
      if (this.deps.firstStart) this.skip(it, isBrief(it) ? NOTE_BRIEF_TOO_LATE : NOTE_NOT_MADE_UP);
      else if ((isEventOrTodo(it) || isBrief(it)) && heldNow) {
        it.state = 'quiet_held';
        it.heldBy = this.holdReason(now);
      } else if (isEventOrTodo(it)) {
        it.lateReason = 'wake';
        this.fire(it, `已过 ${Math.round((now - it.fireAt) / MIN)} 分钟`, now - it.fireAt);
      } else if (isBrief(it) && minuteOfDay(now) < NOON_MINUTE) {
        it.lateReason = 'wake';
        this.fire(it, undefined, now - it.fireAt);
      } else {
        it.state = 'skipped';
        it.note = isBrief(it) ? NOTE_BRIEF_TOO_LATE : NOTE_NOT_MADE_UP;
      }
    }
    this.persist();
  }

  // ---- the tick ----

  tick(): void {
    const before = JSON.stringify(this.items);
    const now = this.deps.now();
    if (this.rollDay(now)) this.rebuild();
    const released = this.items.filter(
      (it) => it.state === 'quiet_held' && (it.heldBy === 'meeting' ? !this.inMeeting(now) : !this.held(now)),
    );
    this.fireHeldSummary(released, now);
    const heldNow = this.held(now);
    const meetingNow = this.inMeeting(now);
    const afterNoon = minuteOfDay(now) >= NOON_MINUTE;
    for (const it of this.items) {
      const due = this.dueTime(it);
      if (due === null || due > now) continue;
      const care = isCareKind(it.kind);
      if ((care || it.kind === 'daily_review') && heldNow) this.skip(it, NOTE_QUIET_SKIPPED);
      else if (isBrief(it) && afterNoon) this.skip(it, NOTE_BRIEF_TOO_LATE);
      else if (heldNow) {
        it.state = 'quiet_held';
        it.heldBy = this.holdReason(now);
      } else if (meetingNow && care) this.skip(it, NOTE_MEETING_SILENCED);
      else if (meetingNow && it.kind === 'todo') {
        it.state = 'quiet_held';
        it.heldBy = 'meeting';
      } else if (care && now - due > CARE_STALE_MS) this.skip(it, NOTE_NOT_MADE_UP);
      else this.fire(it, undefined, now - due);
    }
    this.maybeSit(now);
    this.persist();
    if (JSON.stringify(this.items) !== before) this.deps.changed?.();
  }

  /**
   * When a reminder is due, or null for never. A snooze without a usable end (as synchronisation
   * can hand over) counts from the reminder's own time instead of silencing it for good.
   */
  private dueTime(it: ReminderItem): number | null {
    if (it.state === 'pending') return it.fireAt;
    if (it.state === 'snoozed') return typeof it.snoozeUntil === 'number' ? it.snoozeUntil : it.fireAt;
    return null;
  }

  private skip(it: ReminderItem, note: string): void {
    it.state = 'skipped';
    it.note = note;
  }

  /** Releases held reminders: one plain notification per hold reason. */
  fireHeldSummary(items: ReminderItem[], now: number): void {
    if (items.length === 0) return;
    const afterNoon = minuteOfDay(now) >= NOON_MINUTE;
    const rest: ReminderItem[] = [];
    for (const it of items) {
      if (isCareKind(it.kind) || it.kind === 'daily_review' || (isBrief(it) && afterNoon)) {
        this.skip(it, isBrief(it) ? NOTE_BRIEF_TOO_LATE : NOTE_NOT_MADE_UP);
        delete it.heldBy;
      } else rest.push(it);
    }
    for (const it of rest.filter(isBrief)) {
      it.lateReason = holdReasonOf(it.heldBy);
      delete it.heldBy;
      this.fire(it, undefined, now - it.fireAt);
    }
    // Grouped before any item loses its reason.
    const held = rest.filter(isEventOrTodo);
    const groups = SUMMARY_ORDER.map((reason) => ({
      reason,
      group: held.filter((it) => holdReasonOf(it.heldBy) === reason),
    }));
    for (const { reason, group } of groups) {
      if (group.length === 0) continue;
      for (const it of group) {
        const lateness = now - it.fireAt;
        it.state = 'fired';
        it.firedAt = now;
        if (lateness > LATE_AFTER_MS) it.lateMin = Math.round(lateness / MIN);
        it.note = CATCH_UP_NOTE[reason];
        it.lateReason = reason;
        delete it.heldBy;
      }
      const head =
        reason === 'carried'
          ? `昨天没送到的 ${group.length} 条提醒`
          : `${HOLD_PERIOD_LABEL[reason]}有 ${group.length} 条提醒`;
      const lines = group.slice(0, SUMMARY_LINES).map((it) => {
        const label = lateLabel(it);
        // The line names the event's (or to-do's) own time: the reminder's due time reads as a wrong start.
        const when = it.allDay ? ALL_DAY_LABEL : dayjs(it.at ?? it.fireAt).format('HH:mm');
        return `${when} ${it.title}${label ? `,${label}` : ''}`;
      });
      const more = group.length > SUMMARY_LINES ? ' …' : '';
      this.deps.notify(SUMMARY_TITLE, `${head}:${lines.join(' · ')}${more}`);
      for (const it of group) this.deps.inApp(it);
    }
    this.persist();
  }

  /** Counted sitting past the threshold raises one sitting prompt. */
  maybeSit(now: number): void {
    const care = this.deps.care();
    if (!care.careEnabled || !care.sit) return;
    const every = typeof care.sitEveryMin === 'number' && Number.isFinite(care.sitEveryMin) ? care.sitEveryMin : 90;
    const threshold = Math.max(15, every);
    if ((this.deps.sittingMin?.() ?? 0) < threshold) return;
    const m = minuteOfDay(now);
    if (m < CARE_FIRST_HOUR * 60 || m > CARE_LAST_HOUR * 60) return;
    if (this.held(now) || this.inMeeting(now)) return;
    const lastSit = Math.max(
      -Infinity,
      ...this.items.filter((it) => it.kind === 'care_sit' && it.firedAt !== undefined).map((it) => it.firedAt!),
    );
    if (now - lastSit < threshold * MIN) return;
    const item: ReminderItem = {
      id: sitReminderId(this.date, Math.floor(now / MIN)),
      kind: 'care_sit',
      title: SIT_TITLE,
      fireAt: now,
      state: 'pending',
    };
    this.items.push(item);
    this.fire(item);
    this.deps.resetSitting?.();
    this.persist();
  }

  /** Delivers one reminder: a system notification (not for care prompts), then in the app. */
  fire(item: ReminderItem, note?: string, lateMs = 0): void {
    item.state = 'fired';
    item.firedAt = this.deps.now();
    if (note !== undefined) item.note = note;
    if (lateMs > LATE_AFTER_MS) item.lateMin = Math.round(lateMs / MIN);
    const label = lateLabel(item) ?? note;
    let line = label ? `${item.title}(${label})` : item.title;
    if (item.kind === 'event' && item.location) line += LINE_SEP + item.location;
    const meta = { id: item.id, kind: item.kind };
    const brief = isBrief(item) ? this.deps.briefContent?.() : undefined;
    if (isCareKind(item.kind)) {
      // Care prompts are gentle: in the app only.
    } else if (brief) {
      this.deps.notify(brief.title, label ? label + LINE_SEP + brief.body : brief.body, meta);
    } else {
      this.deps.notify(item.kind === 'event' ? EVENT_NOTIFY_TITLE : item.title, line, meta);
    }
    this.deps.inApp(item);
    if (item.kind === 'daily_brief' || item.kind === 'daily_review') this.deps.onBrief?.(item.kind);
  }

  // ---- user operations ----

  private find(id: string): ReminderItem | undefined {
    return this.items.find((it) => it.id === id);
  }

  done(id: string): void {
    const it = this.find(id);
    if (!it || it.state === 'done') return;
    it.state = 'done';
    this.persist();
  }

  dismiss(id: string, note = NOTE_DISMISSED): void {
    const it = this.find(id);
    if (!it || it.state === 'done' || (it.state === 'skipped' && it.note === note)) return;
    this.skip(it, note);
    this.persist();
  }

  skipOnce(id: string): void {
    const it = this.find(id);
    if (!it || it.state === 'fired' || it.state === 'done') return;
    if (it.state === 'skipped' && it.note === NOTE_SKIP_ONCE) return;
    this.skip(it, NOTE_SKIP_ONCE);
    this.persist();
  }

  /** Undoes a snooze or a skip; false when the item is in neither state. */
  restore(id: string): boolean {
    const it = this.find(id);
    if (!it || (it.state !== 'snoozed' && it.state !== 'skipped')) return false;
    it.state = it.firedAt !== undefined && it.fireAt <= this.deps.now() ? 'fired' : 'pending';
    delete it.heldBy;
    delete it.snoozeUntil;
    delete it.note;
    delete it.lateMin;
    if (it.snoozeCount) it.snoozeCount -= 1;
    else delete it.snoozeCount;
    this.persist();
    return true;
  }

  /** Snoozes an item; the minutes used, or null when it cannot be snoozed (any more today). */
  snooze(id: string, minutes?: number): number | null {
    const it = this.find(id);
    if (!it || it.state === 'done' || it.state === 'skipped') return null;
    const now = this.deps.now();
    it.snoozeCount = (it.snoozeCount ?? 0) + 1;
    const mins = minutes ?? snoozeMinutes(it.snoozeCount);
    const until = Math.max(now, reminderDueAt(it)) + mins * MIN;
    if (isCareKind(it.kind) && dayKey(until) !== this.date) {
      this.skip(it, NOTE_NOT_TODAY);
      this.persist();
      return null;
    }
    it.state = 'snoozed';
    it.snoozeUntil = until;
    delete it.lateMin;
    delete it.heldBy;
    this.persist();
    return mins;
  }

  snoozeMinutes(count: number): number {
    return snoozeMinutes(count);
  }

  nextSnoozeMinutes(id: string): number {
    const it = this.find(id);
    return it ? snoozeMinutes((it.snoozeCount ?? 0) + 1) : 10;
  }

  // ---- synchronisation ----

  /** Takes over reminder states from other devices; the number of items changed. */
  applySynced(records: readonly SyncedReminderState[]): number {
    const now = this.deps.now();
    let changed = 0;
    for (const r of records) {
      if (!r || typeof r.id !== 'string') continue;
      const it = this.find(r.id);
      if (!it) continue;
      if (r.state === 'done') {
        if (it.state === 'done') continue;
        it.state = 'done';
        delete it.snoozeUntil;
      } else if (r.state === 'skipped') {
        if (it.state === 'skipped' || it.state === 'done') continue;
        it.state = 'skipped';
        if (typeof r.note === 'string') it.note = r.note;
        delete it.snoozeUntil;
      } else if (r.state === 'snoozed') {
        const until = typeof r.snoozeUntil === 'number' && Number.isFinite(r.snoozeUntil) ? r.snoozeUntil : undefined;
        if (it.state === 'done' || it.state === 'skipped') continue;
        if (it.state === 'snoozed' && it.snoozeUntil === until) continue;
        it.state = 'snoozed';
        if (until === undefined) delete it.snoozeUntil;
        else it.snoozeUntil = until;
        delete it.lateMin;
        delete it.heldBy;
      } else if (r.state === undefined || r.state === 'pending') {
        if (it.state !== 'snoozed' && it.state !== 'skipped') continue;
        it.state = it.firedAt !== undefined && it.fireAt <= now ? 'fired' : 'pending';
        delete it.snoozeUntil;
        delete it.note;
      } else continue;
      changed += 1;
    }
    if (changed > 0) this.persist();
    return changed;
  }

  /** The states of the current event and to-do reminders, as synchronisation carries them. */
  exportStates(): ReminderStateRecord[] {
    const out: ReminderStateRecord[] = [];
    for (const it of this.items) {
      if ((it.kind !== 'event' && it.kind !== 'todo') || typeof it.refId !== 'string') continue;
      const rec: ReminderStateRecord = { id: it.id, kind: it.kind, refId: it.refId };
      if (it.state === 'done' || it.state === 'skipped' || it.state === 'snoozed') {
        rec.state = it.state;
        if (it.state === 'snoozed' && typeof it.snoozeUntil === 'number') rec.snoozeUntil = it.snoozeUntil;
        if (it.note) rec.note = it.note;
      }
      out.push(rec);
    }
    return out;
  }
}

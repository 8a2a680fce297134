// Goals and habits as stored under the key "goals".

export interface GoalRecord {
  id: string;
  title: string;
  emoji?: string;
  note?: string;
  /** Deadline: a date or time text; only its day counts. */
  targetAt?: string;
  /** The success criterion in words. */
  targetNote?: string;
  doneAt?: string;
  archivedAt?: string;
  manualRank?: number;
  createdAt: string;
  // Carried by synchronisation only.
  habitIds?: unknown;
  followUp?: unknown;
}

export interface HabitCadence {
  per: 'day' | 'week';
  times: number;
}

export interface HabitRecord {
  id: string;
  title: string;
  note?: string;
  cadence: HabitCadence;
  /** Day keys, sorted; a day occurs once per check-in made on it. */
  checkIns: string[];
  archivedAt?: string;
  createdAt: string;
}

export type Trashed<T> = T & { deletedAt: string };

export interface GoalsDocument {
  goals: GoalRecord[];
  goalTrash: Trashed<GoalRecord>[];
  habits: HabitRecord[];
  habitTrash: Trashed<HabitRecord>[];
}

export type GoalIssue = 'no-title' | 'no-target';

export const GOAL_ISSUE_TEXT: Record<GoalIssue, string> = {
  'no-title': '先写想达成什么',
  'no-target': '再给一个「怎么算做到了」—— 期限,或者一句达成判定',
};

export type GoalKind = 'goal' | 'habit';

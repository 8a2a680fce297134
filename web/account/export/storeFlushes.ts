// Every store's pending state written to disk before an export. Loaded on first use by the export,
// so the stores' flushes do not weigh on the page's start.
import { flushMemory } from '../../assistant/memory/store';
import { flushFailureLog } from '../../assistant/ports/failureLog';
import { flushFocus } from '../../planner/focus';
import { flushGoals } from '../../planner/goals/useGoals';
import { flushSchedule } from '../../planner/store';
import { flushPrefs } from '../../shell/prefs/appStore';
import { flushAttachments } from '../attachments/useAttachments';
import { lateStoreFlush, type LateStore } from './storePorts';

export type StoreName = 'app' | 'attachments' | 'chat' | 'focus' | 'goals' | 'memory' | 'schedule' | 'toolFailures';

export const STORE_NAMES: Record<StoreName, string> = {
  app: '偏好设置',
  attachments: '附件',
  chat: '对话',
  focus: '专注记录',
  goals: '目标与习惯',
  memory: '记忆',
  schedule: '日程和待办',
  toolFailures: '出错记录',
};

const late = (name: LateStore) => () => lateStoreFlush(name);

/** In table order; a flush of null means the store is not in this build. */
export const STORE_FLUSHES: ReadonlyArray<{ name: StoreName; flush: () => (() => Promise<unknown>) | null }> = [
  { name: 'app', flush: () => flushPrefs },
  { name: 'attachments', flush: () => flushAttachments },
  { name: 'chat', flush: late('chat') },
  { name: 'focus', flush: () => flushFocus },
  { name: 'goals', flush: () => flushGoals },
  { name: 'memory', flush: () => flushMemory },
  { name: 'schedule', flush: () => flushSchedule },
  { name: 'toolFailures', flush: () => flushFailureLog },
];

export const FLUSH_FAILED_LOG = '[export] 落盘没成功,这一项导出的可能不是最新的:';

export interface FlushOutcome {
  /** Labels of the stores whose flush failed, in table order. */
  failed: string[];
  /** Stores without a flush in this build: names and labels. */
  missing: Array<{ name: StoreName; label: string }>;
}

/** Runs every flush at once and waits for all of them. */
export async function flushAll(): Promise<FlushOutcome> {
  const runs = STORE_FLUSHES.map(({ name, flush }) => ({ name, fn: flush() }));
  const settled = await Promise.allSettled(runs.map(({ fn }) => (fn ? Promise.resolve().then(fn) : Promise.resolve())));
  const failed: string[] = [];
  const missing: FlushOutcome['missing'] = [];
  settled.forEach((r, i) => {
    const { name, fn } = runs[i];
    if (!fn) missing.push({ name, label: STORE_NAMES[name] });
    else if (r.status === 'rejected') {
      console.warn(FLUSH_FAILED_LOG, name, r.reason);
      failed.push(STORE_NAMES[name]);
    }
  });
  return { failed, missing };
}

/** The labels of the stores whose flush failed, in table order. */
export async function flushStores(): Promise<string[]> {
  return (await flushAll()).failed;
}

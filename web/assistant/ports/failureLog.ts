// The local tool-failure log under "toolFailures": what went wrong inside the assistant's tools, kept
// on this computer so that an export can show it. The in-memory buffer is the complete record of the
// run even when the writes fail; the writes are chained, so entries reach the store in call order.
import { openRepo, type KvRepo } from '../../shell/store';
import type { ToolFailureEntry } from './types';

export const FAILURE_LOG_KEY = 'toolFailures';
export const FAILURE_LOG_MAX = 50;
export const FAILURE_STACK_MAX = 4000;
export const FAILURE_LOG_WRITE_TEXT = '[failureLog] 写不进本机缓冲';

let buffer: ToolFailureEntry[] = [];
let writeFailures = 0;
let chain: Promise<unknown> = Promise.resolve();
let repoSource: () => Promise<KvRepo> = openRepo;

/** Replaces where the log is written (tests); also empties the buffer and the failure count. */
export function setFailureLogRepo(source: () => Promise<KvRepo>): void {
  repoSource = source;
  buffer = [];
  writeFailures = 0;
  chain = Promise.resolve();
}

const keyOf = (e: ToolFailureEntry) => [e.at, e.tool, e.message].join('|');
const listOf = (stored: unknown): ToolFailureEntry[] => (Array.isArray(stored) ? (stored as ToolFailureEntry[]) : []);

/** Both lists joined; entries without a text time and repeats dropped (first kept), by time, the last 50. */
export function mergeFailureLog(stored: unknown, added: readonly ToolFailureEntry[]): ToolFailureEntry[] {
  const seen = new Set<string>();
  const out: ToolFailureEntry[] = [];
  for (const e of [...listOf(stored), ...added]) {
    if (!e || typeof e !== 'object' || typeof e.at !== 'string') continue;
    const key = keyOf(e);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(e);
  }
  out.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
  return out.slice(-FAILURE_LOG_MAX);
}

async function writeMerged(added: readonly ToolFailureEntry[]): Promise<void> {
  const repo = await repoSource();
  const stored = await repo.get<unknown>(FAILURE_LOG_KEY);
  await repo.set(FAILURE_LOG_KEY, mergeFailureLog(stored, added));
}

/** Stamps and keeps the entry, then queues one write of it. Never throws. */
export function recordToolFailure(entry: Omit<ToolFailureEntry, 'at'> & { at?: string }): void {
  const stamped: ToolFailureEntry = {
    at: new Date().toISOString(),
    tool: String(entry.tool),
    name: String(entry.name),
    message: String(entry.message),
  };
  if (typeof entry.stack === 'string' && entry.stack) stamped.stack = entry.stack.slice(0, FAILURE_STACK_MAX);
  buffer = [...buffer, stamped].slice(-FAILURE_LOG_MAX);
  chain = chain.then(() =>
    writeMerged([stamped]).catch((err) => {
      writeFailures++;
      console.warn(FAILURE_LOG_WRITE_TEXT, err);
    }),
  );
}

/** Writes the whole buffer merged into the stored list; a failure goes to the caller (the export). */
export function flushFailureLog(): Promise<void> {
  const run = chain.then(() => (buffer.length === 0 ? undefined : writeMerged(buffer)));
  chain = run.catch(() => {});
  return run;
}

export const failureLogWriteFailures = (): number => writeFailures;

/** This run's entries, oldest first. */
export const failureLogBuffer = (): readonly ToolFailureEntry[] => buffer;

/** Settles once every write asked for so far has settled. */
export const failureLogSettled = (): Promise<unknown> => chain;

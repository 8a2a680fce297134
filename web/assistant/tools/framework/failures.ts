// How a tool survives its own faults: a thrown value is reported (error report and local failure
// log) and turned into a failed result; optional parts of a receipt are built through `guarded`, so a
// fault there never loses a write that already happened.
import type { AgentPorts } from '../../ports/types';
import { toolError, type DisplayKind, type ToolOutcome } from './results';

export const FAILURE_USER_MESSAGE = '本机处理时出了错 —— 再说一次试试';
export const FAILURE_DETAIL_NOTE = '详细原因留在这台电脑上了:设置 → 导出本机数据,把那份文件发给我们就能看到';
export const STALE_WRITE_LOG = '[wrote] 这个宿主没按 WriteOutcome 给结果,已当成功处理:';

type TelemetryHolder = Pick<AgentPorts, 'telemetry'> | null | undefined;

export function asError(value: unknown): Error {
  if (value instanceof Error) return value;
  const err = new Error(typeof value === 'string' ? value : safeText(value));
  return err;
}

function safeText(value: unknown): string {
  try {
    return typeof value === 'object' ? JSON.stringify(value) : String(value);
  } catch {
    return String(value);
  }
}

/** Reports the error under the place; never throws. Answers the error object. */
export function reportToolFailure(ports: TelemetryHolder, place: string, error: unknown): Error {
  const err = asError(error);
  try {
    ports?.telemetry.toolFailure(place, { name: err.name || 'Error', message: err.message, stack: err.stack });
  } catch {
    // The report is best effort.
  }
  return err;
}

/** Runs the function; on a throw reports it under the place and answers the fallback. */
export function guarded<T>(ports: TelemetryHolder, place: string, fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch (err) {
    reportToolFailure(ports, place, err);
    return fallback;
  }
}

/** The asynchronous form of `guarded`. */
export async function guardedAsync<T>(ports: TelemetryHolder, place: string, fn: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await fn();
  } catch (err) {
    reportToolFailure(ports, place, err);
    return fallback;
  }
}

/** The catch-all of a tool's `execute`. */
export function failureResult(
  ports: TelemetryHolder,
  tool: string,
  noun: string,
  error: unknown,
  display: { kind?: DisplayKind | string; action?: string; title?: string } = {},
): ToolOutcome {
  const err = reportToolFailure(ports, tool, error);
  const result = toolError(`${noun}操作失败:${err.message}`, FAILURE_USER_MESSAGE);
  const title = typeof display.title === 'string' ? display.title.trim() : '';
  result.details.display = {
    kind: display.kind ?? 'todo',
    action: display.action ?? 'update',
    title: title || noun,
    notes: [
      { tone: 'info', text: `本机出错(${err.name || 'Error'})—— 这一条没做成` },
      { tone: 'info', text: FAILURE_DETAIL_NOTE },
    ],
    undoable: false,
  };
  return result;
}

const staleSeen = new Set<string>();

/** True only for a `WriteOutcome` with `ok` false; a bare answer counts as done (logged once per tool and operation). */
export function isWriteFailure(ports: TelemetryHolder, tool: string, operation: string, outcome: unknown): boolean {
  if (outcome && typeof outcome === 'object' && 'ok' in outcome) return (outcome as { ok: unknown }).ok === false;
  const key = tool + '.' + operation;
  if (!staleSeen.has(key)) {
    staleSeen.add(key);
    console.warn(STALE_WRITE_LOG, key);
    try {
      ports?.telemetry.staleWrite?.(tool, operation);
    } catch {
      // Best effort.
    }
  }
  return false;
}

/** The id of a write: a non-empty text answer itself, else the row's id. */
export function outcomeId(outcome: unknown): string | undefined {
  if (typeof outcome === 'string') return outcome || undefined;
  const row = (outcome as { row?: { id?: unknown } } | null | undefined)?.row;
  return typeof row?.id === 'string' && row.id !== '' ? row.id : undefined;
}

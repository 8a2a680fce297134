// The JSON export: every key of the repository with its stored value, in code-unit order.
import type { KvRepo } from '../../shell/store';
import { isTrustedAudit, TRIM_AUDIT_KEY } from '../../shell/prefs/trimAudit';
import type { EventRecord } from '../../planner/schedule';
import { buildIcs } from './ics';

export const EXPORT_SCHEMA = 2;

export interface JsonExportOptions {
  /** Failed writes of the tool-failure log since start. */
  toolFailurePersistErrors?: number;
  /** Names of the stores this build has no flush for: the export holds only what they last stored. */
  missingStores?: readonly string[];
}

export interface JsonExport {
  keys: string[];
  json: string;
  ics: string | null;
  trimmed: number | null;
}

const byCodeUnit = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Chat messages no longer kept here, or null when the stored sessions cannot tell. */
export function trimmedCount(sessions: unknown, audit: unknown): number | null {
  if (sessions === null || sessions === undefined) return 0;
  if (!Array.isArray(sessions)) return null;
  let sum = 0;
  for (const s of sessions) {
    if (typeof s !== 'object' || s === null || Array.isArray(s)) return null;
    const t = (s as { trimmed?: unknown }).trimmed;
    if (t === undefined) continue;
    if (typeof t !== 'number' || !Number.isFinite(t) || t < 0) return null;
    sum += t;
  }
  if (sum === 0 && !isTrustedAudit(audit)) return null;
  return sum;
}

export async function buildJsonExport(repo: KvRepo, now: Date, opts: JsonExportOptions = {}): Promise<JsonExport> {
  const keys = [...(await repo.keys())].sort(byCodeUnit);
  const data: Record<string, unknown> = {};
  for (const key of keys) data[key] = await repo.get(key);
  const diagnostics: Record<string, unknown> = { toolFailurePersistErrors: opts.toolFailurePersistErrors ?? 0 };
  if (opts.missingStores?.length) diagnostics.storesNotInThisBuild = [...opts.missingStores];
  const doc = { app: 'mivo', schema: EXPORT_SCHEMA, exportedAt: now.toISOString(), keys, data, diagnostics };
  const events = data.events;
  return {
    keys,
    json: JSON.stringify(doc, null, 2),
    ics: Array.isArray(events) && events.length > 0 ? buildIcs(events as EventRecord[], now) : null,
    trimmed: trimmedCount(data.sessions ?? null, data[TRIM_AUDIT_KEY] ?? null),
  };
}

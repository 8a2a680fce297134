// Stored documents come from disk, an older version or another device: a member of the wrong type
// must not reach code that relies on its type (a number where a "HH:mm" text is split, say). Each
// store keeps a member only when it passes its check, takes its default otherwise, and says so.

export type Check = (value: unknown) => boolean;

export const isText: Check = (v) => typeof v === 'string';
export const isFlag: Check = (v) => typeof v === 'boolean';
export const isNumber: Check = (v) => typeof v === 'number' && Number.isFinite(v);
export const isWholeNumber: Check = (v) => isNumber(v) && Number.isInteger(v);
export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
export const oneOf =
  (...values: readonly unknown[]): Check =>
  (v) =>
    values.includes(v);
export const listOfTexts: Check = (v) => Array.isArray(v) && v.every(isText);

/** An object whose named members pass their checks; other members are not looked at. */
export function recordWith(checks: Record<string, Check>): Check {
  const entries = Object.entries(checks);
  return (v) => {
    if (!isRecord(v)) return false;
    for (const [key, check] of entries) if (!check(v[key])) return false;
    return true;
  };
}

/** A member that may be absent (undefined or null) but has the type when present. */
export const optional =
  (check: Check): Check =>
  (v) =>
    v === undefined || v === null || check(v);

function describe(value: unknown): string {
  if (Array.isArray(value)) return 'list';
  if (value === null) return 'null';
  return typeof value;
}

/**
 * The members of a stored object that pass their checks. A member that fails is left out (the caller
 * falls back to its default) and logged once, under the store's label; members without a check are
 * taken as they are. A stored value that is not an object gives nothing and is logged too.
 */
export function keepTyped(label: string, key: string, stored: unknown, checks: Readonly<Record<string, Check>>): Record<string, unknown> {
  if (stored === null || stored === undefined) return {};
  if (!isRecord(stored)) {
    console.warn(`[${label}] 存着的 "${key}" 不是对象(${describe(stored)}),整份用默认值`);
    return {};
  }
  const kept: Record<string, unknown> = {};
  const dropped: string[] = [];
  for (const [member, value] of Object.entries(stored)) {
    const check = checks[member];
    if (!check || check(value)) kept[member] = value;
    else dropped.push(`${member}(${describe(value)})`);
  }
  if (dropped.length > 0) console.warn(`[${label}] 存着的 "${key}" 有成员类型不对,改用默认值: ${dropped.join(', ')}`);
  return kept;
}

/**
 * A stored list with the entries that pass the check; absent gives null. A value that is not a list
 * gives an empty list, and it and every dropped entry are logged under the store's label.
 */
export function keepEntries<T>(label: string, key: string, stored: unknown, check: Check): T[] | null {
  if (stored === null || stored === undefined) return null;
  if (!Array.isArray(stored)) {
    console.warn(`[${label}] 存着的 "${key}" 不是列表(${describe(stored)}),当作空的`);
    return [];
  }
  const kept = stored.filter((entry) => check(entry));
  if (kept.length < stored.length) {
    console.warn(`[${label}] 存着的 "${key}" 里有 ${stored.length - kept.length} 条形状不对,已跳过`, stored.filter((entry) => !check(entry)));
  }
  return kept as T[];
}

/**
 * One stored record with each checked member that fails its check replaced by its default (or
 * removed, for a default of undefined). Answers the record and the names of the members it replaced.
 */
export function fillTyped<T extends Record<string, unknown>>(
  record: T,
  checks: Readonly<Record<string, Check>>,
  defaults: Readonly<Record<string, unknown>>,
): { record: T; replaced: string[] } {
  // Most stored records pass: those are kept as they are, uncopied, so a start with a large profile
  // does not rebuild every record.
  let out: Record<string, unknown> | null = null;
  const replaced: string[] = [];
  for (const member in checks) {
    const value = record[member];
    if (value === undefined && !(member in record)) continue;
    if (checks[member](value)) continue;
    out ??= { ...record };
    replaced.push(`${member}(${describe(value)})`);
    if (defaults[member] === undefined) delete out[member];
    else out[member] = defaults[member];
  }
  return { record: (out ?? record) as T, replaced };
}

/** `fillTyped` over a list; logs once, under the store's label, which members of which records were replaced. */
export function fillTypedEach<T extends Record<string, unknown>>(
  label: string,
  key: string,
  list: T[],
  checks: Readonly<Record<string, Check>>,
  defaults: Readonly<Record<string, unknown>>,
): T[] {
  const notes: string[] = [];
  const out = list.map((entry) => {
    const { record, replaced } = fillTyped(entry, checks, defaults);
    if (replaced.length > 0) notes.push(`${String(entry.id)}: ${replaced.join(', ')}`);
    return record;
  });
  if (notes.length > 0) console.warn(`[${label}] 存着的 "${key}" 里有成员类型不对,改用默认值: ${notes.join('; ')}`);
  return out;
}

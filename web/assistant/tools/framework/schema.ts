// How the tools declare their parameters: object schemas whose enumerations are unions of constants,
// the two shared time field types, and the `asked` flag every read action must carry.
import type { JsonSchema } from '../../agent/types';
import { toolProtocolError, type ToolOutcome } from './results';

export const ZONED_PATTERN = '^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2})?(\\.\\d{1,9})?(Z|[+-]\\d{2}:?\\d{2})$';
export const PLAIN_DATE_PATTERN = '^\\d{4}-\\d{2}-\\d{2}$';
export const ZONED_RE = new RegExp(ZONED_PATTERN);
export const PLAIN_DATE_RE = new RegExp(PLAIN_DATE_PATTERN);

export const ZONED_SUFFIX =
  '。须带时区偏移(如 2026-09-05T15:00:00+08:00),偏移照系统提示「当前时刻」那一行取,别猜;不带偏移会被拒收、整次调用作废,不会替你补;同一次调用里的时刻用同一个偏移;时刻须真实存在(如 2026-90-14 会被拒收)。';
export const PLAIN_DATE_SUFFIX =
  '。纯日期 YYYY-MM-DD;带时间或偏移会被拒收(问的是哪一天,不是哪一刻);这一天须真实存在(2026-90-14、2026-09-32 会被拒收)。';

export const ASKED_DESCRIPTION =
  'true = 用户点名要看这份清单(界面会给他展示);false = 你为了办事自己查的(查冲突、找 id),界面不展示。必须写,不许省:只有你知道是哪一种。';
export const ASKED_MISSING_TEXT =
  'query/search 必须带 asked(true = 用户点名要看这份清单;false = 你为了办事自己查的)——界面猜不出这件事,只有你知道';

const strip = (s: string) => s.replace(/[。.]\s*$/, '');

export function zonedDateTime(description: string): JsonSchema {
  return { type: 'string', pattern: ZONED_PATTERN, description: strip(description) + ZONED_SUFFIX };
}

export function plainDate(description: string): JsonSchema {
  return { type: 'string', pattern: PLAIN_DATE_PATTERN, description: strip(description) + PLAIN_DATE_SUFFIX };
}

export function askedFlag(): JsonSchema {
  return { type: 'boolean', description: ASKED_DESCRIPTION };
}

/** An enumeration as a union of constant literals, the description on the union. */
export function oneOfConst(values: readonly (string | number)[], description: string): JsonSchema {
  return { anyOf: values.map((v) => ({ const: v })), description };
}

export interface ObjectSchemaOptions {
  description?: string;
  /** Property names that may be left out; every other property is required. */
  optional?: readonly string[];
  /** Any property not listed makes the runtime reject the whole call. */
  closed?: boolean;
}

export function objectSchema(properties: Record<string, JsonSchema>, options: ObjectSchemaOptions = {}): JsonSchema {
  const optional = new Set(options.optional ?? []);
  const required = Object.keys(properties).filter((k) => !optional.has(k));
  const schema: JsonSchema = { type: 'object', properties };
  if (required.length) schema.required = required;
  if (options.description) schema.description = options.description;
  if (options.closed) schema.additionalProperties = false;
  return schema;
}

/** A read action without a boolean `asked` ends at once with a protocol error. */
export function requireAsked(args: { asked?: unknown }): ToolOutcome | null {
  return typeof args.asked === 'boolean' ? null : toolProtocolError(ASKED_MISSING_TEXT);
}

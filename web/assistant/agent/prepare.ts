// Preparing a model's tool arguments before a tool runs: models often send near misses (a number as a
// text, "true" for a boolean, null for an optional field), which are coerced against the tool's JSON
// schema; what still fails validation is refused with a fixed English text that goes back to the
// model, so it can call again. The validator interprets schemas (no code generation), as the page's
// content security policy forbids eval.
import { Validator, type Schema } from '@cfworker/json-schema';
import type { AgentTool, JsonSchema, ToolCallBlock } from './types';

type Json = unknown;
type Rec = Record<string, unknown>;

const isRecord = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
// Arguments come from JSON, so a JSON round trip is a faithful deep copy.
const deepCopy = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

const validators = new WeakMap<object, Validator>();

/** The validator of a schema record, compiled once and cached. */
function validatorOf(schema: JsonSchema): Validator {
  let v = validators.get(schema);
  if (!v) {
    v = new Validator(schema as Schema, '2020-12', false);
    validators.set(schema, v);
  }
  return v;
}

function accepts(schema: unknown, value: Json): boolean {
  if (schema === true) return true;
  if (schema === false) return false;
  if (!isRecord(schema)) return true;
  return validatorOf(schema).validate(value).valid;
}

/** Whether a property schema accepts null; one the validator cannot compile counts as accepting. */
function acceptsNull(schema: unknown): boolean {
  try {
    return accepts(schema, null);
  } catch {
    return true;
  }
}

/** Deletes null values of optional properties whose schema rejects null, walking along the schema. */
function dropNullOptionals(value: Json, schema: unknown): void {
  if (!isRecord(schema)) return;
  if (isRecord(value) && isRecord(schema.properties)) {
    const required = Array.isArray(schema.required) ? schema.required : [];
    for (const [key, sub] of Object.entries(schema.properties)) {
      if (!(key in value)) continue;
      if (value[key] === null) {
        const isRef = isRecord(sub) && typeof sub.$ref === 'string';
        if (!required.includes(key) && !isRef && !acceptsNull(sub)) delete value[key];
        continue;
      }
      dropNullOptionals(value[key], sub);
    }
  }
  if (Array.isArray(value)) {
    const items = schema.items;
    if (Array.isArray(items)) value.forEach((el, i) => i < items.length && dropNullOptionals(el, items[i]));
    else if (isRecord(items)) for (const el of value) dropNullOptionals(el, items);
  }
}

/** Gives missing properties their schema's `default`, walking into present objects and lists. */
function fillDefaults(value: Json, schema: unknown): void {
  if (!isRecord(schema)) return;
  if (isRecord(value) && isRecord(schema.properties)) {
    for (const [key, sub] of Object.entries(schema.properties)) {
      if (!isRecord(sub)) continue;
      if (value[key] === undefined && 'default' in sub) value[key] = deepCopy(sub.default);
      else if (value[key] !== undefined) fillDefaults(value[key], sub);
    }
  }
  if (Array.isArray(value)) {
    const items = schema.items;
    if (Array.isArray(items)) value.forEach((el, i) => i < items.length && fillDefaults(el, items[i]));
    else if (isRecord(items)) for (const el of value) fillDefaults(el, items);
  }
  for (const member of Array.isArray(schema.allOf) ? schema.allOf : []) fillDefaults(value, member);
}

const typeOf = (v: Json): string => {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  if (typeof v === 'number') return Number.isInteger(v) ? 'integer' : 'number';
  return typeof v;
};

function hasType(value: Json, type: string): boolean {
  const t = typeOf(value);
  if (type === 'number') return t === 'number' || t === 'integer';
  return t === type;
}

const NO_CHANGE = Symbol('no change');

/** One type's conversion of a near miss, or NO_CHANGE. */
function convert(value: Json, type: string): Json | typeof NO_CHANGE {
  switch (type) {
    case 'number':
    case 'integer': {
      if (value === null) return 0;
      if (typeof value === 'boolean') return value ? 1 : 0;
      if (typeof value === 'string' && value.trim() !== '') {
        const n = Number(value);
        if (Number.isFinite(n) && (type === 'number' || Number.isInteger(n))) return n;
      }
      return NO_CHANGE;
    }
    case 'boolean':
      if (value === null) return false;
      if (value === 'true') return true;
      if (value === 'false') return false;
      if (value === 1) return true;
      if (value === 0) return false;
      return NO_CHANGE;
    case 'string':
      if (value === null) return '';
      if (typeof value === 'number' || typeof value === 'boolean') return String(value);
      return NO_CHANGE;
    case 'null':
      return value === '' || value === 0 || value === false ? null : NO_CHANGE;
    default:
      return NO_CHANGE;
  }
}

function coerceAlternatives(value: Json, members: unknown): Json {
  if (!Array.isArray(members)) return value;
  const safeAccepts = (m: unknown, v: Json) => {
    try {
      return accepts(m, v);
    } catch {
      return false;
    }
  };
  if (members.some((m) => safeAccepts(m, value))) return value;
  for (const member of members) {
    const copy = coerceToSchema(deepCopy(value), member);
    if (safeAccepts(member, copy)) return copy;
  }
  return value;
}

/** Coerces near misses toward the schema; objects and lists are changed in place. */
export function coerceToSchema(value: Json, schema: unknown): Json {
  if (!isRecord(schema)) return value;
  for (const member of Array.isArray(schema.allOf) ? schema.allOf : []) value = coerceToSchema(value, member);
  if (schema.anyOf !== undefined) value = coerceAlternatives(value, schema.anyOf);
  if (schema.oneOf !== undefined) value = coerceAlternatives(value, schema.oneOf);

  const types: string[] = typeof schema.type === 'string' ? [schema.type] : Array.isArray(schema.type) ? schema.type.filter((t): t is string => typeof t === 'string') : [];
  const alreadyFits = types.length > 1 && types.some((t) => hasType(value, t));
  if (!alreadyFits && !(types.length === 1 && hasType(value, types[0]))) {
    for (const type of types) {
      const next = convert(value, type);
      if (next !== NO_CHANGE) {
        value = next;
        break;
      }
    }
  }

  if (types.includes('object') && isRecord(value)) {
    const props = isRecord(schema.properties) ? schema.properties : {};
    for (const [key, sub] of Object.entries(props)) if (key in value) value[key] = coerceToSchema(value[key], sub);
    if (isRecord(schema.additionalProperties)) {
      for (const key of Object.keys(value)) if (!(key in props)) value[key] = coerceToSchema(value[key], schema.additionalProperties);
    }
  }
  if (types.includes('array') && Array.isArray(value)) {
    const items = schema.items;
    const list = value as Json[];
    for (let i = 0; i < list.length; i++) {
      const sub = Array.isArray(items) ? items[i] : items;
      if (isRecord(sub)) list[i] = coerceToSchema(list[i], sub);
    }
  }
  return value;
}

// Errors the validator lists only as wrappers of the real failure below them.
const WRAPPER_KEYWORDS = new Set(['properties', 'items', 'prefixItems', 'additionalItems', 'allOf', '$ref', '$recursiveRef', 'patternProperties', 'dependentSchemas', 'false']);

function pointerSegments(location: string): string[] {
  const path = location.replace(/^#/, '');
  if (path === '' || path === '/') return [];
  return path
    .replace(/^\//, '')
    .split('/')
    .map((seg) => {
      const unescaped = seg.replace(/~1/g, '/').replace(/~0/g, '~');
      try {
        return decodeURIComponent(unescaped);
      } catch {
        return unescaped;
      }
    });
}

interface ListedError {
  keyword: string;
  instanceLocation: string;
  error: string;
}

/** The dotted path of an error: a missing required property adds its name to the object's path. */
export function errorPath(e: ListedError): string {
  const segments = pointerSegments(e.instanceLocation);
  if (e.keyword === 'required') {
    const name = /"((?:[^"\\]|\\.)*)"/.exec(e.error)?.[1];
    if (name !== undefined) segments.push(name);
  }
  return segments.length === 0 ? 'root' : segments.join('.');
}

function validationText(toolName: string, errors: ListedError[], received: unknown): string {
  const concrete = errors.filter((e) => !WRAPPER_KEYWORDS.has(e.keyword));
  const listed = concrete.length > 0 ? concrete : errors;
  const lines = listed.length > 0 ? listed.map((e) => `  - ${errorPath(e)}: ${e.error}`).join('\n') : 'Unknown validation error';
  return `Validation failed for tool "${toolName}":\n${lines}\n\nReceived arguments:\n${JSON.stringify(received, null, 2)}`;
}

/** The arguments to pass to the tool's `execute`; throws the validation text when they still fail. */
export function checkToolArguments(tool: Pick<AgentTool<any, any>, 'name' | 'parameters'>, toolCall: Pick<ToolCallBlock, 'arguments'>): Rec {
  const received = toolCall.arguments;
  let args: Json = deepCopy(received);
  dropNullOptionals(args, tool.parameters);
  fillDefaults(args, tool.parameters);
  args = coerceToSchema(args, tool.parameters);
  const result = validatorOf(tool.parameters).validate(args);
  if (result.valid) return args as Rec;
  throw new Error(validationText(tool.name, result.errors, received));
}

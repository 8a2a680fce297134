import { describe, expect, it } from 'vitest';
import { checkToolArguments, coerceToSchema } from './prepare';

type Tool = { name: string; parameters: Record<string, unknown> };
const tool = (properties: Record<string, unknown>, required: string[] = []): Tool => ({
  name: 'item',
  parameters: { type: 'object', required, properties },
});
const run = (t: Tool, args: Record<string, unknown>) => checkToolArguments(t, { arguments: args });
const refusal = (t: Tool, args: Record<string, unknown>): string => {
  try {
    run(t, args);
  } catch (err) {
    return (err as Error).message;
  }
  throw new Error('expected a refusal');
};

describe('checkToolArguments coercion', () => {
  const schema = tool({
    n: { type: 'integer' },
    x: { type: 'number' },
    flag: { type: 'boolean' },
    s: { type: 'string' },
    either: { type: ['number', 'string'] },
    kind: { enum: ['a', 'b'] },
    list: { type: 'array', items: { type: 'integer' } },
    pair: { type: 'array', items: [{ type: 'string' }, { type: 'boolean' }] },
    nested: { type: 'object', properties: { k: { type: 'integer' } } },
    bag: { type: 'object', additionalProperties: { type: 'number' } },
    nothing: { type: 'null' },
    size: { type: 'integer', default: 5 },
    alt: { anyOf: [{ type: 'boolean' }, { type: 'integer' }] },
  });
  it.each([
    ['a text number for an integer', { n: '3' }, { n: 3 }],
    ['a text number for a number', { x: ' 2.5 ' }, { x: 2.5 }],
    ['a boolean for a number', { x: true }, { x: 1 }],
    ['null for a required-less number is dropped (rejects null)', { x: null }, {}],
    ['"true" for a boolean', { flag: 'true' }, { flag: true }],
    ['"false" for a boolean', { flag: 'false' }, { flag: false }],
    ['1 for a boolean', { flag: 1 }, { flag: true }],
    ['a number for a string', { s: 12 }, { s: '12' }],
    ['a boolean for a string', { s: false }, { s: 'false' }],
    ['a text kept where number or text is allowed', { either: '7' }, { either: '7' }],
    ['null of an optional enum, as if absent', { kind: null }, {}],
    ['list elements', { list: ['1', 2] }, { list: [1, 2] }],
    ['tuple positions', { pair: [3, 'true'] }, { pair: ['3', true] }],
    ['nested properties', { nested: { k: '4' } }, { nested: { k: 4 } }],
    ['additional properties by their schema', { bag: { a: '1.5' } }, { bag: { a: 1.5 } }],
    ['"" for null', { nothing: '' }, { nothing: null }],
    ['a default for a missing property', {}, { size: 5 }],
    ['anyOf: the first member a coerced copy satisfies', { alt: '9' }, { alt: 9 }],
  ])('%s', (_name, args, expected) => {
    const { size: _size, ...rest } = run(schema, args) as Record<string, unknown>;
    if ('size' in expected) expect(run(schema, args)).toEqual(expected);
    else expect(rest).toEqual(expected);
  });

  it('leaves a fractional number and a fractional text for an integer to fail', () => {
    expect(refusal(schema, { n: 2.5 })).toContain('  - n: ');
    expect(refusal(schema, { n: '2.5' })).toMatch(/^Validation failed for tool "item":\n {2}- n: /);
  });

  it('keeps a null the schema accepts, and a null of a required property', () => {
    const t = tool({ maybe: { type: ['string', 'null'] }, must: { type: 'string' } }, ['must']);
    expect(run(t, { maybe: null, must: 'x' })).toEqual({ maybe: null, must: 'x' });
    // A null required string is coerced to "" rather than dropped.
    expect(run(t, { must: null })).toEqual({ must: '' });
  });

  it('never changes the arguments it was given', () => {
    const args = { n: '3', kind: null };
    run(schema, args);
    expect(args).toEqual({ n: '3', kind: null });
  });

  it('coerceToSchema applies allOf members in order', () => {
    expect(coerceToSchema(true, { allOf: [{ type: 'integer' }, { type: 'string' }] })).toBe('1');
    expect(coerceToSchema(true, { allOf: [{ type: 'string' }, { type: 'integer' }] })).toBe('true');
  });
});

describe('the refusal text', () => {
  const itemTool = tool(
    {
      action: { type: 'string' },
      startAt: { type: 'string', minLength: 5 },
      repeatCustom: { type: 'object', required: ['every'], properties: { every: { type: 'integer' } } },
    },
    ['action'],
  );

  it('lists each error as "  - path: message", then the arguments exactly as sent', () => {
    const sent = { startAt: 12, repeatCustom: {} };
    const text = refusal(itemTool, sent);
    const [header, ...rest] = text.split('\n');
    expect(header).toBe('Validation failed for tool "item":');
    const blank = rest.indexOf('');
    const lines = rest.slice(0, blank);
    expect(lines.map((l) => l.replace(/: .*$/, ''))).toEqual(['  - action', '  - startAt', '  - repeatCustom.every']);
    expect(rest.slice(blank + 1).join('\n')).toBe(`Received arguments:\n${JSON.stringify(sent, null, 2)}`);
  });

  it('names a failure of the whole object "root"', () => {
    const t = { name: 'goal', parameters: { type: 'object', minProperties: 1 } };
    expect(refusal(t, {})).toMatch(/^Validation failed for tool "goal":\n {2}- root: .+\n\nReceived arguments:\n\{\}$/);
  });

  it('keeps the null of a referenced property for the validator to judge', () => {
    const t = { name: 'item', parameters: { type: 'object', $defs: { S: { type: 'string' } }, properties: { odd: { $ref: '#/$defs/S' } } } };
    expect(refusal(t, { odd: null })).toMatch(/\n {2}- odd: /);
  });
});

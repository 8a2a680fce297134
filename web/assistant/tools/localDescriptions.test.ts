import { describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import type { JsonSchema } from '../agent/types';
import { conservativeTokens } from '../channels/localTokens';
import { toolSpecs } from '../channels/routed';
import { LOCAL_TOOL_TEXTS, localToolText } from './localDescriptions';
import { loadTools } from './testPorts';

fixedClockQuietConsole(new Date('2026-09-05T09:00:00+08:00').getTime());

/** Every description of a schema by its field path ("" for the object itself, "options.label" nested). */
function descriptions(schema: JsonSchema, path = '', out = new Map<string, string>()): Map<string, string> {
  if (typeof schema.description === 'string') out.set(path, schema.description);
  for (const [k, v] of Object.entries((schema.properties ?? {}) as Record<string, JsonSchema>)) descriptions(v, path ? `${path}.${k}` : k, out);
  if (schema.items && typeof schema.items === 'object') descriptions(schema.items as JsonSchema, path, out);
  return out;
}
/** The schema with its description texts taken out (ask's option field named "description" is a schema, and stays). */
const withoutDescriptions = (schema: unknown): unknown =>
  JSON.parse(JSON.stringify(schema), (key, value) => (key === 'description' && typeof value === 'string' ? undefined : value));

describe('the tools’ short texts for the local route', () => {
  it('replace every description of all seven tools and nothing else: names, types, patterns and limits stay', async () => {
    const k = await loadTools();
    expect(Object.keys(LOCAL_TOOL_TEXTS)).toEqual(k.tools.map((t) => t.name));
    for (const tool of k.tools) {
      const local = localToolText(tool);
      const texts = LOCAL_TOOL_TEXTS[tool.name];
      const full = descriptions(tool.parameters);
      const short = descriptions(local.parameters);
      // Each field's text has its short form, and no short form names a field the tool does not have.
      expect([...short.keys()]).toEqual([...full.keys()]);
      expect(Object.keys(texts.fields).sort()).toEqual([...full.keys()].filter((p) => p !== '').sort());
      expect(texts.schema !== undefined).toBe(full.has(''));
      for (const [path, text] of short) expect(text, `${tool.name} ${path || '(object)'}`).toBe(path === '' ? texts.schema : texts.fields[path]);
      expect(local.name).toBe(tool.name);
      expect(local.description).toBe(texts.description);
      expect(withoutDescriptions(local.parameters)).toEqual(withoutDescriptions(tool.parameters));
      // The tool itself is not changed: the cloud route and the argument checks read the full schema.
      expect(descriptions(tool.parameters)).toEqual(full);
    }
  });

  it('keep the rules that steer the calls', async () => {
    const k = await loadTools();
    const all = k.tools.map((t) => JSON.stringify(localToolText(t))).join('\n');
    for (const rule of ['action=query', '绝不念给用户', '撤销', '+08:00', '「当前时刻」', 'clearDay', 'remindBeforeMin', '最近 8 条', 'targetAt 或 targetNote', '软删', '侧栏「专注」', '2 到 4 个'])
      expect(all).toContain(rule);
  });

  it('take far fewer tokens than the full texts, the cloud route keeping the full ones', async () => {
    const k = await loadTools();
    const cloud = toolSpecs(k.tools, 'cloud');
    const local = toolSpecs(k.tools, 'local');
    expect(cloud.map((s) => s.function.description)).toEqual(k.tools.map((t) => t.description));
    expect(toolSpecs(k.tools)).toEqual(cloud);
    const size = (specs: unknown) => conservativeTokens(JSON.stringify(specs));
    expect(size(local)).toBeLessThan(size(cloud) * 0.6);
  });

  it('leave a tool without short texts as it is', () => {
    const tool = { name: 'other', description: '说明', parameters: { type: 'object', properties: { a: { type: 'string', description: '甲' } } } };
    expect(localToolText(tool)).toEqual(tool);
  });
});

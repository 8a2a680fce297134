import { describe, expect, it, vi } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';
import type { MemoryFact } from '../ports/types';

// Tuesday 2026-03-10 09:00 in Shanghai.
const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
const at = (local: string) => new Date(local + '+08:00').toISOString();
fixedClockQuietConsole(T0);

/** A typical day: five events, five open to-dos, three remembered facts, over the real stores. */
async function typicalPrompt(replyLang = 'zh') {
  vi.resetModules();
  const S = await import('../../planner/store');
  const P = await import('../ports');
  const C = await import('./index');
  const events = [
    ['周会', '2026-03-10T10:00:00', '三楼会议室'],
    ['和王老师吃午饭', '2026-03-10T12:00:00', '食堂'],
    ['牙医复诊', '2026-03-11T15:30:00', ''],
    ['健身', '2026-03-12T19:00:00', '楼下健身房'],
    ['项目评审', '2026-03-13T14:00:00', ''],
  ].map(([title, start, location], i) => ({
    id: 'i1000' + i,
    title,
    startAt: at(start),
    endAt: new Date(Date.parse(at(start)) + 3_600_000).toISOString(),
    ...(location ? { location } : {}),
    remindBeforeMin: 15,
    repeat: 'none',
    activity: [],
  }));
  const todos = ['交季度报告', '买牛奶', '给妈妈打电话', '续交房租', '整理发票'].map((title, i) => ({
    id: 'i2000' + i,
    title,
    priority: 'mid',
    done: false,
    activity: [],
    ...(i < 2 ? { dueAt: at(`2026-03-1${i + 1}T18:00:00`) } : {}),
  }));
  await S.useSchedule.hydrate(fakeKv({ events, todos }));
  const facts: MemoryFact[] = [
    { id: 'm3', text: '叫我小周', createdAt: at('2026-03-01T10:00:00'), source: { at: at('2026-03-01T10:00:00'), kind: 'said' } },
    { id: 'm2', text: '一般十一点半睡', createdAt: at('2026-03-02T10:00:00'), source: { at: at('2026-03-02T10:00:00'), kind: 'observed' } },
    { id: 'm1', text: '最近在准备半马', createdAt: at('2026-03-03T10:00:00') },
  ];
  P.setMemorySource({ facts: () => facts, add() {}, update() {}, remove() {} });
  const ports = P.buildPorts({
    prefs: () => ({ nickname: '小周', replyLang, privacyMode: false }),
    signedIn: () => false,
    timeZone: () => 'Asia/Shanghai',
  });
  return { prompt: await C.localSystemPrompt(ports), C };
}

describe('the local prompt over the real stores', () => {
  it('carries the time, the user, the facts and the whole near schedule with ids', async () => {
    const { prompt } = await typicalPrompt();
    expect(prompt).toContain('# 当前时刻\n2026-03-10 09:00 周二(Asia/Shanghai)\n今天=2026-03-10 周二 · 明天=2026-03-11 周三 · 后天=2026-03-12 周四');
    expect(prompt).toContain('称呼用户为「小周」。');
    expect(prompt).toContain('- [id=m2] (观察·3月2日)一般十一点半睡');
    expect(prompt).toContain('- [id=m1] (来源未记)最近在准备半马');
    expect(prompt).toContain('- (共 3 条,这里全都在)');
    expect(prompt).toContain('[id=i10000] 03-10 10:00 周会(三楼会议室)');
    expect(prompt).toContain('[id=i20000] 待办:交季度报告(截止 03-11 18:00)');
    expect(prompt).toContain('[id=i20004] 待办:整理发票');
    expect(prompt.indexOf('# 关于 id')).toBeLessThan(prompt.indexOf('# 你记得的事'));
  });

  it('stays well inside the local budget, leaving the tool schemas most of it', async () => {
    const { prompt, C } = await typicalPrompt();
    const size = C.localPromptSize(prompt);
    expect(size.toolTokens).toBe(0);
    // The prompt and context may take at most a third: the seven tool schemas need the rest.
    expect(size.promptTokens).toBeLessThan(C.LOCAL_PROMPT_BUDGET / 3);
    const english = await typicalPrompt('en');
    expect(C.localPromptSize(english.prompt).promptTokens).toBeLessThan(C.LOCAL_PROMPT_BUDGET / 3);
  });

  it('counts tool schemas by their wire form', async () => {
    const { C } = await typicalPrompt();
    const tool = { name: 'ask', label: '问', description: 'x'.repeat(40), parameters: { type: 'object', properties: {} }, execute: async () => ({ content: [], details: {} }) };
    const json = JSON.stringify([{ type: 'function', function: { name: tool.name, description: tool.description, parameters: tool.parameters } }]);
    expect(C.localPromptSize('abcd', [tool])).toEqual({ promptTokens: 1, toolTokens: Math.ceil(json.length / 4), total: 1 + Math.ceil(json.length / 4) });
  });
});

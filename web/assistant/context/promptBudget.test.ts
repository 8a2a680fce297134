import { describe, expect, it, vi } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';
import type { MemoryFact } from '../ports/types';
import { busyWeek, WEEK_T0 } from './testWeek';

// Tuesday 2026-03-10 09:00 in Shanghai.
const at = (local: string) => new Date(local + '+08:00').toISOString();
fixedClockQuietConsole(WEEK_T0);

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
  return { prompt: await C.localPrompt(ports), C };
}

describe('the local prompt over the real stores', () => {
  it('carries the user in front, and the time, the facts and the whole near schedule with ids in the turn’s note', async () => {
    const { prompt: whole } = await typicalPrompt();
    expect(whole.system).toContain('称呼用户为「小周」。');
    const prompt = whole.note;
    expect(prompt).toContain('# 当前时刻\n2026-03-10 09:00 周二(Asia/Shanghai)\n今天=2026-03-10 周二 · 明天=2026-03-11 周三 · 后天=2026-03-12 周四');
    expect(prompt).toContain('- [id=m2] (观察·3月2日)一般十一点半睡');
    expect(prompt).toContain('- [id=m1] (来源未记)最近在准备半马');
    expect(prompt).toContain('- (共 3 条,这里全都在)');
    expect(prompt).toContain('[id=i10000] 03-10 10:00 周会(三楼会议室)');
    expect(prompt).toContain('[id=i20000] 待办:交季度报告(截止 03-11 18:00)');
    expect(prompt).toContain('[id=i20004] 待办:整理发票');
    expect(prompt.indexOf('# 关于 id')).toBeLessThan(prompt.indexOf('# 你记得的事'));
  });

  it('lists the nearest events and to-dos of a full week and counts the rest', async () => {
    const { note } = (await busyWeek(20, 20, 10)).prompt;
    const brief = note.slice(note.indexOf('# 近期日程与待办'));
    expect(brief.match(/\] \d\d-\d\d \d\d:\d\d /g)).toHaveLength(10);
    expect(brief.match(/\] 待办:/g)).toHaveLength(10);
    // The morning's stand-up is over: the first lines are the ones still ahead, in time order.
    expect(brief).not.toContain('站会 0');
    expect(brief.split('\n')[2]).toBe('[id=e7] 03-10 10:00 评审 7(三楼)');
    expect(brief).toContain('[id=e10] 03-13 16:00 站会 10\n(清单没列完');
    expect(brief).toContain('(清单没列完:另有 10 条日程没写在这里,上面只是最近的 10 条 —— 别说没有,要看就用 item(action=query) 查)');
    // Overdue and soonest due first, then the ones without a due time.
    const todoLines = brief.match(/\[id=t\d+\] 待办:[^\n]*/g)!;
    expect(todoLines.slice(0, 3)).toEqual(['[id=t19] 待办:报销 19(截止 03-09 18:00)', '[id=t1] 待办:报销 1(截止 03-10 18:00)', '[id=t3] 待办:报销 3(截止 03-11 18:00)']);
    expect(todoLines.slice(5)).toEqual(['[id=t9] 待办:报销 9(截止 03-14 18:00)', '[id=t0] 待办:报销 0', '[id=t2] 待办:报销 2', '[id=t4] 待办:报销 4', '[id=t6] 待办:报销 6']);
    expect(brief).toContain('(清单没列完:另有 10 条未完成待办没写在这里,上面只是截止最近的 10 条 —— 别说没有,要看就用 item(action=query, kind=todo) 查)');
  });

  it.each([
    ['an empty schedule', 0, 0, 0],
    ['a typical one: 20 events, 20 open to-dos, 10 facts', 20, 20, 10],
    ['a crowded one: 60 of each', 60, 60, 60],
  ])('the first local request with %s leaves the reply its reserve and the conversation room', async (_n, events, todos, facts) => {
    const { prompt, tools, C } = await busyWeek(events, todos, facts);
    const userText = '帮我看看这周哪天下午有空,我想约王老师喝个咖啡,顺便把季度报告的截止提前到周四。'.repeat(4);
    const size = C.localPromptSize(prompt, tools, userText);
    expect(size.toolTokens).toBeGreaterThan(0);
    expect(size.total).toBeLessThanOrEqual(C.LOCAL_CONTEXT_TOKENS - C.LOCAL_REPLY_RESERVE);
    // Half the server's context is still there for the conversation's history.
    expect(C.LOCAL_CONTEXT_TOKENS - C.LOCAL_REPLY_RESERVE - size.total).toBeGreaterThanOrEqual(C.LOCAL_CONTEXT_TOKENS / 2);
  });

  it('counts the prompt, the user text with the note and the tools by the conservative count of their local wire form', async () => {
    const { C } = await typicalPrompt();
    const tool = { name: 'ask', label: '问', description: '长长的说明', parameters: { type: 'object', properties: {} }, execute: async () => ({ content: [], details: {} }) };
    const { localToolText } = await import('../tools/localDescriptions');
    const json = JSON.stringify([{ type: 'function', function: localToolText(tool) }]);
    const nonAscii = Array.from(json).filter((c) => c.charCodeAt(0) >= 128).length;
    // 6 for each message's markers; "你好abcd" is two tokens and two for the four letters; "附注", the heading
    // "用户说" and "嗯" six, and the five line feeds, number sign and space between them two.
    expect(C.localPromptSize({ system: '你好abcd', note: '附注' }, [tool], '嗯')).toEqual({
      promptTokens: 6 + 4 + 6 + 8,
      toolTokens: nonAscii + Math.ceil((json.length - nonAscii) / 3),
      total: 24 + nonAscii + Math.ceil((json.length - nonAscii) / 3),
    });
  });
});

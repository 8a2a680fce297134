import { describe, expect, it, vi } from 'vitest';
import type { AgentPorts, MemoryHit, ScheduleRepo, UpcomingList } from '../ports/types';
import { personaCard } from '../ports/persona';
import { assembleContext, nowLine, relativeDatesLine, SCHEDULE_EMPTY } from './assemble';
import { localPrompt, renderLocalPrompt, TURN_NOTE_LEAD } from './localPrompt';

// Saturday 2026-09-05 15:04 in Shanghai.
const NOW = Date.parse('2026-09-05T15:04:00+08:00');

interface Setup {
  hits?: MemoryHit[] | Error;
  count?: number | null;
  upcoming?: Partial<UpcomingList> | Error;
  slots?: object[] | Error | null;
  zone?: string;
  now?: number;
  nickname?: string;
  replyLang?: string;
}

function portsFor(s: Setup = {}) {
  const failures: string[] = [];
  const zones: [string, string][] = [];
  const repo = {
    searchMemory: vi.fn(async (_q: string, n: number) => {
      if (s.hits instanceof Error) throw s.hits;
      return (s.hits ?? []).slice(0, n);
    }),
    listUpcoming: vi.fn(async () => {
      if (s.upcoming instanceof Error) throw s.upcoming;
      return { events: [], todos: [], horizonDays: 7, truncated: false, ...s.upcoming };
    }),
  } as Partial<ScheduleRepo>;
  if (s.count !== null) repo.countMemory = async () => s.count ?? (Array.isArray(s.hits) ? s.hits.length : 0);
  if (s.slots !== null)
    repo.listSlotsRange = vi.fn(async () => {
      if (s.slots instanceof Error) throw s.slots;
      return (s.slots ?? []) as never;
    });
  const ports = {
    repo,
    telemetry: { toolFailure: (place: string) => failures.push(place), schemaReject() {}, badTimeZone: (z: string, p: string) => zones.push([z, p]) },
    clock: { now: () => s.now ?? NOW, timeZone: () => s.zone ?? 'Asia/Shanghai' },
    persona: { card: () => personaCard(s.replyLang), nickname: () => s.nickname, replyLang: s.replyLang ?? 'zh' },
  } as unknown as AgentPorts;
  return { ports, failures, zones, repo };
}

const facts = (n: number): MemoryHit[] => Array.from({ length: n }, (_, i) => ({ id: 'm' + i, text: '事实' + i, kind: 'said', at: '2026-09-01T10:00:00+08:00' }));

describe('time lines', () => {
  it('now, today, tomorrow and the day after in the zone', () => {
    expect(nowLine(NOW, 'Asia/Shanghai')).toBe('2026-09-05 15:04 周六(Asia/Shanghai)');
    expect(relativeDatesLine(NOW, 'Asia/Shanghai')).toBe('今天=2026-09-05 周六 · 明天=2026-09-06 周日 · 后天=2026-09-07 周一(相对日期直接用这里的值,不要自己推算)');
  });

  it('midnight shows the hour 00, never 24', () => {
    expect(nowLine(Date.parse('2026-09-05T00:00:00+08:00'), 'Asia/Shanghai')).toBe('2026-09-05 00:00 周六(Asia/Shanghai)');
    expect(nowLine(Date.parse('2026-09-05T00:30:00Z'), 'UTC')).toBe('2026-09-05 00:30 周六(UTC)');
  });

  it('tomorrow is the next calendar day on the days the clocks change', () => {
    // London's 25-hour day: 00:30 plus 24 hours is still the 25th. Its 23-hour day: 23:30 on the eve
    // plus 24 hours is already the 30th.
    const lateNight = Date.parse('2026-10-25T00:30:00+01:00');
    expect(relativeDatesLine(lateNight, 'Europe/London')).toMatch(/^今天=2026-10-25 周日 · 明天=2026-10-26 周一 · 后天=2026-10-27 周二/);
    const springEve = Date.parse('2026-03-28T23:30:00+00:00');
    expect(relativeDatesLine(springEve, 'Europe/London')).toMatch(/^今天=2026-03-28 周六 · 明天=2026-03-29 周日 · 后天=2026-03-30 周一/);
  });

  it('an unusable zone falls back to device time without a zone, reported once per place', async () => {
    const { ports, zones } = portsFor({ zone: 'Not/AZone' });
    const ctx = await assembleContext(ports);
    expect(ctx.now).toBe('2026-09-05 15:04 周六\n今天=2026-09-05 · 明天=2026-09-06 · 后天=2026-09-07(相对日期直接用这里的值,不要自己推算)');
    await assembleContext(ports);
    expect(zones).toEqual([
      ['Not/AZone', 'assemble.formatNow'],
      ['Not/AZone', 'assemble.relativeDates'],
      ['Not/AZone', 'assemble.isoDayIn'],
    ]);
  });
});

describe('memory lines', () => {
  it.each<[string, Setup, string[] | undefined]>([
    ['three facts, three counted: all there', { hits: facts(3) }, ['[id=m0] 事实0', '[id=m1] 事实1', '[id=m2] 事实2', '(共 3 条,这里全都在)']],
    ['no facts: no lines and no note', { hits: [] }, undefined],
    ['a repository that cannot count', { hits: facts(2), count: null }, ['[id=m0] 事实0', '[id=m1] 事实1', '(这里是最近 2 条,不一定是全部 —— 用户问「你记得什么」时用 memory search 查,别照着这份念)']],
    ['a read failure says so, never "none"', { hits: new Error('store gone') }, ['(这会儿没读到记忆 —— 不是没有,是没读到;别替用户断言「你没说过」)']],
  ])('%s', async (_name, setup, lines) => {
    expect((await assembleContext(portsFor(setup).ports)).memoryFacts).toEqual(lines);
  });

  it('thirty stored facts give eight lines and the "only the latest" note', async () => {
    const { ports } = portsFor({ hits: facts(30), count: 30 });
    const lines = (await assembleContext(ports)).memoryFacts!;
    expect(lines).toHaveLength(9);
    expect(lines[8]).toBe('(共 30 条,这里只有最近 8 条 —— 用户问「你记得什么」时用 memory search 查全,别照着这份念)');
  });

  it('lines carry the source label and are cut to 200 characters', async () => {
    const { ports } = portsFor({
      hits: [
        { id: 'm1', text: '早上七点起', kind: 'observed', at: '2026-09-03T10:00:00+08:00' },
        { id: 'm2', text: '长'.repeat(300), at: '2026-09-01T10:00:00+08:00' },
      ],
    });
    const lines = (await assembleContext(ports)).memoryFacts!;
    expect(lines[0]).toBe('[id=m1] (观察·9月3日)早上七点起');
    expect(lines[1]).toHaveLength(200);
    expect(lines[1].startsWith('[id=m2] (来源未记)长')).toBe(true);
  });

  it('the read failure is reported under its place', async () => {
    const setup = portsFor({ hits: new Error('x'), upcoming: new Error('y'), slots: new Error('z') });
    await assembleContext(setup.ports);
    expect(setup.failures).toEqual(['assemble:memory', 'assemble:schedule', 'assemble:slots']);
  });
});

describe('schedule and slot briefs', () => {
  it('one line per event and open to-do, with place and due time', async () => {
    const { ports } = portsFor({
      upcoming: {
        events: [{ id: 'e1', title: '周会', startAt: '2026-09-05T16:00:00+08:00', location: '三楼', skippedOn: [] }, { id: 'e2', title: '牙医', startAt: '2026-09-06T09:30:00+08:00', skippedOn: [] }],
        todos: [{ id: 't1', title: '交报告', dueAt: '2026-09-07T18:00:00+08:00' }, { id: 't2', title: '买牛奶' }],
      },
    });
    expect((await assembleContext(ports)).scheduleBrief).toBe(
      ['[id=e1] 09-05 16:00 周会(三楼)', '[id=e2] 09-06 09:30 牙医', '[id=t1] 待办:交报告(截止 09-07 18:00)', '[id=t2] 待办:买牛奶'].join('\n'),
    );
  });

  it('an empty schedule says so and the local prompt still has the schedule section', async () => {
    const { ports } = portsFor();
    const ctx = await assembleContext(ports);
    expect(ctx.scheduleBrief).toBe(SCHEDULE_EMPTY);
    expect(renderLocalPrompt('P', ctx).note).toContain('# 近期日程与待办(来自用户本机,仅本轮可见)\n这就是用户完整的清单;要改或删时,把方括号里的 id 原样传给 item 工具。\n(近期没有任何日程与未完成待办)');
  });

  it('a truncated listing names how far it reaches', async () => {
    const { ports } = portsFor({ upcoming: { horizonDays: 62, truncated: true } });
    expect((await assembleContext(ports, { days: 90 })).scheduleBrief).toBe(
      SCHEDULE_EMPTY + '\n\n(这份清单只展开到 11月6日为止;更远的重复日程还没展开 —— 说「没看到」时要把这个范围一起说出来,他要问更远的就用 item(action=query) 单独查那天)',
    );
  });

  it('a failed schedule read says so', async () => {
    const { ports } = portsFor({ upcoming: new Error('not loaded') });
    expect((await assembleContext(ports)).scheduleBrief).toBe('(这会儿没读到日程与待办 —— 不是没有安排,是没读到;别替用户断言「你没有安排」,要看清单让他稍后再问)');
  });

  it('slots from today to today plus the days, with titles, ids for missing titles, and how far they reach', async () => {
    const setup = portsFor({
      slots: [
        { id: 's1', todoId: 't1', todoTitle: '写报告', startAt: '2026-09-05T19:00:00+08:00', endAt: '', by: 'agent', done: true },
        { id: 's2', todoId: 't9', startAt: '2026-09-06T09:00:00+08:00', endAt: '', by: 'agent' },
      ],
    });
    const ctx = await assembleContext(setup.ports);
    expect(setup.repo.listSlotsRange).toHaveBeenCalledWith('2026-09-05', '2026-09-12');
    expect(ctx.slotBrief).toBe(
      '[id=s1] 工时:09-05 19:00 写报告(已做完)\n[id=s2] 工时:09-06 09:00 t9\n(工时这份只列到 2026-09-12 为止 —— 再往后我这儿看不到。要看更远的某一天,用 slot(action=query, day=…) 单独问那天,别一天一天往后试)',
    );
    expect((await assembleContext(portsFor({ slots: [] }).ports)).slotBrief).toMatch(/^\(这段时间没有排任何工时\)\n\(工时这份只列到/);
    expect(await assembleContext(portsFor({ slots: null }).ports)).not.toHaveProperty('slotBrief');
    expect(await assembleContext(portsFor({ slots: new Error('x') }).ports)).not.toHaveProperty('slotBrief');
  });

  it('a weather line joins the brief', async () => {
    expect((await assembleContext(portsFor().ports, { weatherLine: '晴 26°' })).scheduleBrief).toBe(SCHEDULE_EMPTY + '\n\n今天天气:晴 26°');
  });
});

describe('localPrompt', () => {
  it('the same sections in order, split in two: what stays from turn to turn first, what is read anew in the note with the time last, the id note before its first section with ids', async () => {
    const { ports } = portsFor({
      nickname: '小周',
      replyLang: 'en',
      hits: facts(1),
      upcoming: { events: [{ id: 'e1', title: '周会', startAt: '2026-09-05T16:00:00+08:00', skippedOn: [] }] },
      slots: [{ id: 's1', todoId: 't', startAt: '2026-09-05T19:00:00+08:00', endAt: '', by: 'agent' }],
    });
    const { system, note } = await localPrompt(ports);
    const parts = system.split('\n\n');
    expect(parts[0]).toBe(personaCard('en'));
    expect(parts[0]).toContain('Reply in English. ');
    expect(parts.slice(1).map((p) => p.split('\n')[0])).toEqual(['# 用户', '# Language']);
    expect(system).toContain('# 用户\n称呼用户为「小周」。');
    expect(system).toContain('# Language\nReply in English. Keep tool arguments and dates exactly as specified by the tool schema.');
    const noteParts = note.split('\n\n');
    expect(noteParts[0]).toBe(TURN_NOTE_LEAD);
    expect(noteParts.slice(1).map((p) => p.split('\n')[0])).toEqual(['# 关于 id', '# 你记得的事(用户已确认,自然引用不炫技)', '# 近期日程与待办(来自用户本机,仅本轮可见)', '# 当前时刻']);
    expect(note).toContain('# 当前时刻\n2026-09-05 15:04 周六(Asia/Shanghai)');
    expect(note).toContain('# 关于 id\n⚠ 方括号里的 id 是内部标识,只用来调工具定位,**不要读给用户**;说那条事情时用它的标题。');
    expect(note).toContain('- [id=m0] 事实0\n- (共 1 条,这里全都在)');
    expect(system + note).not.toContain('工时');
  });

  it('when neither memory nor schedule could be read there is no id section', async () => {
    const { ports } = portsFor({ hits: new Error('x'), upcoming: new Error('y') });
    const { system, note } = await localPrompt(ports);
    expect(note).not.toContain('# 关于 id');
    expect(note).toContain('(这会儿没读到记忆');
    expect(system).toBe(personaCard(undefined));
  });
});

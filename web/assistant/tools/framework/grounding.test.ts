import { describe, expect, it, vi } from 'vitest';
import type { AgentPorts, ScheduleRepo } from '../../ports/types';
import { cueWord, dueModelNote, dueNotes, groundDue, groundPriority, hasCue, midnightNobodySaid, namesDayOnly, reportDueDoubt, ungroundedFields, ungroundedOnCreate, type DueVerdict } from './grounding';
import { checkIdProvenance } from './provenance';
import { factDisplayText, rememberObserved } from './observed';
import { failureResult, guarded, isWriteFailure, outcomeId, reportToolFailure } from './failures';
import { resultText } from './results';

function portsWith(text: string | null, extra: Partial<AgentPorts> = {}) {
  const failures: [string, { name: string; message: string }][] = [];
  const ports = {
    turn: text === null ? undefined : { text: () => text },
    telemetry: {
      toolFailure: (place: string, e: { name: string; message: string }) => failures.push([place, e]),
      schemaReject: () => {},
      badTimeZone: () => {},
    },
    ...extra,
  } as unknown as AgentPorts;
  return { ports, failures };
}

describe('time cues', () => {
  it.each([
    ['明天交报告', '明天'],
    ['周五前交', '周五'],
    ['deadline 是下个月', '下个月'],
    ['截止到月底', '月底'],
    ['这件事 due tomorrow', 'due'],
    ['3天后再说', '3天后'],
    ['两小时内', '两小时'],
    ['15:30 开会', '15:30'],
    ['2026-09-05 交', '2026-09-05'],
    ['9/5 交', '9/5'],
    ['call mom tomorrow', 'tomorrow'],
    ['meet next week', 'next week'],
    ['pay rent friday', 'friday'],
    ['at 7pm', '7pm'],
  ])('%j has the cue %j', (text, word) => {
    expect(hasCue(text)).toBe(true);
    expect(cueWord(text)).toBe(word);
  });

  it.each(['买牛奶', '   ', '记得给妈妈打电话', '三个人'])('%j has none', (text) => {
    expect(hasCue(text)).toBe(false);
  });
});

describe('groundDue', () => {
  const due = '2026-09-06T18:00:00+08:00';
  it.each<[string, string | null, string, DueVerdict]>([
    ['no turn text: kept, unverified', null, '交报告', { verdict: 'kept', from: 'unverified' }],
    ['an empty turn: kept, unverified', '  ', '交报告', { verdict: 'kept', from: 'unverified' }],
    ['one clause with a cue: said', '明天交报告', '交报告', { verdict: 'kept', from: 'said' }],
    ['one clause without a cue: unsaid', '记一下交报告', '交报告', { verdict: 'unsaid' }],
    ['the title’s clause has no cue but another has: partial', '买牛奶；周五交报告', '买牛奶', { verdict: 'partial', fragment: '周五交报告', cueWord: '周五' }],
    ['the title’s own clause has the cue: said', '买牛奶；周五交报告', '交报告', { verdict: 'kept', from: 'said' }],
    ['no clause names the title but the message has a cue: found elsewhere', '买牛奶。明天下午', '交报告', { verdict: 'kept', from: 'turn' }],
    ['two clauses name the title: ambiguous', '周五交报告、下周交报告', '交报告', { verdict: 'ambiguous', fragment: '周五交报告', cueWord: '周五' }],
    ['several clauses, none with a cue: unsaid', '买牛奶；交报告', '交报告', { verdict: 'unsaid' }],
  ])('%s', (_name, text, title, verdict) => {
    expect(groundDue(portsWith(text).ports, due, title)).toEqual(verdict);
  });

  it('no due time is kept without looking at the words', () => {
    expect(groundDue(portsWith('买牛奶').ports, undefined, '买牛奶')).toEqual({ verdict: 'kept' });
  });

  it('on an update without a title the stored title decides', () => {
    const { ports } = portsWith('买牛奶；周五交报告');
    expect(groundDue(ports, due, undefined, '交报告')).toEqual({ verdict: 'kept', from: 'said' });
    expect(groundDue(ports, due, '', '买牛奶')).toMatchObject({ verdict: 'partial' });
  });

  it('a long cue clause gives a fragment of 40 characters', () => {
    const clause = '周五' + '很'.repeat(50);
    const v = groundDue(portsWith('买牛奶；' + clause).ports, due, '买牛奶');
    expect(v).toMatchObject({ verdict: 'partial', fragment: clause.slice(0, 40) });
  });
});

describe('due notes and reports', () => {
  it.each<[DueVerdict, string]>([
    [{ verdict: 'unsaid' }, '没说截止时间 —— 先不定,要定的话说一句'],
    [{ verdict: 'ambiguous', fragment: '周五交报告', cueWord: '周五' }, '你说了「周五交报告」,但我没认出它是给哪几条 —— 先都没定'],
    [{ verdict: 'ambiguous', fragment: ' ', cueWord: '' }, '你说了「那个时间」,但我没认出它是给哪几条 —— 先都没定'],
    [{ verdict: 'partial', fragment: '周五交报告', cueWord: '周五', attachedTo: '交报告' }, '「周五」我按到了「交报告」上;这一条没跟着定 —— 要一样的话说一声。'],
    [{ verdict: 'partial', fragment: '周五交报告', cueWord: '' }, '这句里的「周五交报告」我按给了另一条;这一条没跟着定 —— 要一样的话说一声。'],
    [{ verdict: 'partial', fragment: '', cueWord: '' }, '这句里的「那个时间」我按给了另一条;这一条没跟着定 —— 要一样的话说一声。'],
  ])('%j reads %j', (v, text) => {
    expect(dueNotes(v)).toEqual([{ tone: 'info', text }]);
  });

  it('the model notes name what happened; kept adds nothing', () => {
    expect(dueNotes({ verdict: 'kept', from: 'said' })).toEqual([]);
    expect(dueModelNote({ verdict: 'kept' })).toBe('');
    expect(dueModelNote({ verdict: 'unsaid' })).toBe('(用户这一轮没有说时间,你给的 dueAt 没有采用;回话里不要提截止日期,也不要替他补一个)');
    expect(dueModelNote({ verdict: 'partial', fragment: '', cueWord: '' })).toContain('那句话对不上这一条');
    expect(dueModelNote({ verdict: 'ambiguous', fragment: '', cueWord: '' })).toContain('请他指一下是给哪条的');
  });

  it('ambiguous and partial verdicts file a report with the title and the length of the turn only', () => {
    const { ports, failures } = portsWith('买牛奶；周五交报告');
    reportDueDoubt(ports, { verdict: 'partial', fragment: '周五交报告', cueWord: '周五' }, '买牛奶');
    reportDueDoubt(ports, { verdict: 'ambiguous', fragment: '', cueWord: '' }, '交报告');
    reportDueDoubt(ports, { verdict: 'unsaid' }, '交报告');
    expect(failures).toEqual([
      ['item:duePartial', expect.objectContaining({ name: 'DUE_PARTIAL', message: 'title=买牛奶 saidLen=9' })],
      ['item:dueAmbiguous', expect.objectContaining({ name: 'DUE_AMBIGUOUS', message: 'title=交报告 saidLen=9' })],
    ]);
  });
});

describe('groundPriority', () => {
  it.each([
    ['', '交报告', 'unverified'],
    ['交报告很急', '交报告', 'said'],
    ['交报告', '交报告', 'unverified'],
    ['买牛奶；交报告很重要', '买牛奶', 'unverified'],
    ['买牛奶；交报告很重要', '洗车', 'said'],
    ['this is urgent', 'x', 'said'],
    ['URGENT', 'x', 'unverified'],
  ])('%j for %j: %s', (text, title, verdict) => {
    expect(groundPriority(portsWith(text).ports, title)).toBe(verdict);
  });
});

describe('ungroundedFields', () => {
  const stored = { title: '周会', location: '三楼', startAt: '2026-09-05T07:00:00.000Z', priority: 'mid', note: '', remindBeforeMin: 15, goalId: '' };
  it.each<[string, string, Record<string, unknown>, string[]]>([
    ['filling an empty note needs no cue', '改一下', { note: '带电脑' }, []],
    ['changing the location to words the user typed', '地点改到五楼', { location: '五楼' }, []],
    ['changing the location to words the user did not type', '改一下地点', { location: '五楼会议室' }, ['location']],
    ['an unchanged value (same moment, other form) is not looked at', '标题改成周例会', { title: '周例会', startAt: '2026-09-05T15:00:00+08:00' }, []],
    ['a moved start needs a time cue', '标题改成周例会', { title: '周例会', startAt: '2026-09-05T16:00:00+08:00' }, ['startAt']],
    ['a move word grounds the time', '往后挪一点', { startAt: '2026-09-05T16:00:00+08:00' }, []],
    ['a lead is never free and needs its words', '改成周例会', { remindBeforeMin: 5, title: '周例会' }, ['remindBeforeMin']],
    ['提前 十 分钟 grounds a lead', '提前十分钟叫我', { remindBeforeMin: 10 }, []],
    ['a goal link needs its words even when empty', '这个也算上', { goalId: 'g1' }, ['goalId']],
    ['a goal link with its words', '挂到跑步目标下', { goalId: 'g1' }, []],
    ['priority words in any case', 'make it URGENT', { priority: 'high' }, []],
    ['several, sorted by name', '随便', { title: '新名字', priority: 'high', location: '五楼' }, ['location', 'priority', 'title']],
    ['fields without a rule are ignored', '随便', { skippedOn: ['2026-09-06'] }, []],
    ['a repeat needs repeat words', '周会改到十点', { repeat: 'none', startAt: '2026-09-05T02:00:00.000Z' }, ['repeat']],
    ['不再重复 asks for no repeat', '周会以后不再重复', { repeat: 'none' }, []],
    ['工作日 asks for a repeat, 每两周 for a custom one', '改成工作日,不对,每两周一次', { repeat: 'custom', repeatCustom: { every: 2 } }, []],
    ['all-day needs its words even on an empty field', '备注记一下:带电脑', { note: '带电脑', allDay: true }, ['allDay']],
    ['一整天 asks for all-day', '那天一整天都在外面', { allDay: true }, []],
    // The words are looked for outside what is being written into the note or the title, and outside a negation.
    ['a repeat word inside the note being written', '周会的备注写上:每天都要带电脑', { note: '每天都要带电脑', repeat: 'daily' }, ['repeat']],
    ['a repeat word after 备注: although the model wrote the note otherwise', '周会的备注写上:每天都要带电脑', { note: '带电脑', repeat: 'daily' }, ['repeat']],
    ['an all-day word inside the note', '周会备注:全天都别打扰我', { note: '全天都别打扰我', allDay: true }, ['allDay']],
    ['a repeat and a reminder taken back by 不用', '周会不用每周提醒我', { repeat: 'none', remindBeforeMin: 30 }, ['remindBeforeMin', 'repeat']],
    ['a repeat word inside the new title', '标题改成每日站会', { title: '每日站会', repeat: 'daily' }, ['repeat']],
    ['a repeat said outside the note still counts', '周会每周一次,备注写上:带电脑', { note: '带电脑', repeat: 'weekly' }, []],
    ['不管 takes nothing back', '不管多忙每天都开', { repeat: 'daily' }, []],
    ['a place typed into the new title is still the user’s word', '改成星巴克见面', { title: '星巴克见面', location: '星巴克' }, []],
    ['a place only inside the note is not asked for', '备注:在五楼', { note: '在五楼', location: '五楼' }, ['location']],
    ['a negated note word asks for no note', '不用备注了,标题改成周例会', { title: '周例会', note: '已取消' }, []],
  ])('%s', (_name, turn, patch, expected) => {
    expect(ungroundedFields(turn, patch, stored)).toEqual(expected);
  });

  it('a stored note is replaced only on note words or by the user’s own text, not on a negated note word', () => {
    const noted = { ...stored, note: '带水' };
    expect(ungroundedFields('周会带上电脑', { note: '带上电脑' }, noted)).toEqual([]);
    expect(ungroundedFields('周会改到十点', { note: '带上电脑' }, noted)).toEqual(['note']);
    expect(ungroundedFields('别记备注,改到十点', { note: '带上电脑' }, noted)).toEqual(['note']);
  });

  it('repeat and all-day stay unasked without the turn or the stored record', () => {
    expect(ungroundedFields('', { repeat: 'none', allDay: true, title: 'x' }, stored)).toEqual(['allDay', 'repeat']);
    expect(ungroundedFields('改成全天', { repeat: 'daily', allDay: true }, null)).toEqual(['repeat']);
  });

  it('nothing is checked without words or without the stored record', () => {
    expect(ungroundedFields('  ', { title: 'x' }, stored)).toEqual([]);
    expect(ungroundedFields('改', { title: 'x' }, null)).toEqual([]);
  });
});

describe('ungroundedOnCreate', () => {
  it.each<[string, string, Record<string, unknown>, string[]]>([
    ['nothing but a time: every added field is named', '明天下午3点开会', { title: '开会', repeat: 'weekly', allDay: true, remindBeforeMin: 1440, location: '会议室', note: '记得带电脑', goalId: 'g1' }, ['allDay', 'goalId', 'location', 'note', 'remindBeforeMin', 'repeat']],
    ['a custom repeat nobody asked for', '明天下午3点开会', { title: '开会', repeat: 'custom', repeatCustom: { every: 2 } }, ['repeat', 'repeatCustom']],
    ['all of them asked for', '每周一上午十点在三楼开周会,提前十分钟提醒我,备注记一下带电脑', { title: '周会', repeat: 'weekly', location: '三楼', remindBeforeMin: 10, note: '带电脑' }, []],
    ['a custom repeat asked for', '每两周开一次复盘会', { title: '复盘会', repeat: 'custom', repeatCustom: { every: 2 } }, []],
    ['a note the user typed himself', '明天下午3点开会,带上电脑', { title: '开会', note: '带上电脑' }, []],
    ['记一下 asks for the record, not for a note', '帮我记一下明天下午3点开会', { title: '开会', note: '讨论三季度预算' }, ['note']],
    ['a goal link asked for', '挂到跑步目标下:周六跑十公里', { title: '跑十公里', goalId: 'g1' }, []],
    ['whole-day asked for', '明天全天在外面培训', { title: '培训', allDay: true }, []],
    ['no repeat and no all-day are what a record has anyway', '明天下午3点开会', { title: '开会', repeat: 'none', allDay: false }, []],
    ['a daily repeat read out of the note', '周会的备注写上:每天都要带电脑', { title: '周会', note: '每天都要带电脑', repeat: 'daily' }, ['repeat']],
    ['an all-day read out of the note', '周会备注:全天都别打扰我', { title: '周会', note: '全天都别打扰我', allDay: true }, ['allDay']],
    ['a repeat and a reminder taken back', '周五开会,不用每周提醒我', { title: '开会', repeat: 'weekly', remindBeforeMin: 15 }, ['remindBeforeMin', 'repeat']],
    ['a repeat read out of the title', '加个每日站会,明早九点', { title: '每日站会', repeat: 'daily' }, ['repeat']],
    ['a place read out of the note', '周会备注:在五楼', { title: '周会', note: '在五楼', location: '五楼' }, ['location']],
    ['不如 takes nothing back', '不如每周一上午开吧', { title: '周会', repeat: 'weekly' }, []],
    ['the 天天 of 明天天气 asks for no series', '明天天气好的话下午去爬山', { title: '爬山', repeat: 'daily' }, ['repeat']],
    ['a negation after a don’t-forget still takes back what it negates', '别忘了周五开会,不用每周提醒我', { title: '开会', repeat: 'weekly', remindBeforeMin: 15 }, ['remindBeforeMin', 'repeat']],
    ['叫我 asks for an alert', '明早七点叫我起床', { title: '起床', remindBeforeMin: 0 }, []],
  ])('%s', (_name, turn, draft, expected) => {
    expect(ungroundedOnCreate(turn, draft)).toEqual(expected);
  });

  it('without the user’s words only a repeat and an all-day are held back', () => {
    expect(ungroundedOnCreate('', { title: '开会', repeat: 'weekly', allDay: true, location: '三楼', note: 'x', remindBeforeMin: 5 })).toEqual(['allDay', 'repeat']);
  });
});

describe('a day without a time of day', () => {
  it.each([
    ['下周三是妈妈的生日', true],
    ['周六妈妈生日,买一点水果', true],
    ['10月1日国庆', true],
    ['周末去露营', true],
    ['下周三下午三点开会', false],
    ['明晚是跨年晚会', false],
    ['两小时后开会', false],
    ['记一下妈妈的生日', false],
  ])('%j names a day only: %s', (text, dayOnly) => {
    expect(namesDayOnly(text)).toBe(dayOnly);
  });

  it.each([
    ['a start at midnight nobody said', '明天晚上是妈妈的生日', '2026-09-06T00:00:00+08:00', true],
    ['midnight in the words', '今晚12点跨年', '2026-09-06T00:00:00+08:00', false],
    ['a start at another hour', '明天晚上是妈妈的生日', '2026-09-06T19:00:00+08:00', false],
    ['midnight of another zone than the user’s', '明天生日', '2026-09-06T00:00:00+09:00', false],
    ['no start', '明天生日', '', false],
  ])('%s', (_name, turn, startAt, midnight) => {
    expect(midnightNobodySaid(turn, startAt, 'Asia/Shanghai')).toBe(midnight);
  });
});

describe('checkIdProvenance', () => {
  const repoWith = (titles: string[], fail = false) =>
    ({
      listUpcoming: vi.fn(async () => {
        if (fail) throw new Error('not loaded');
        return { events: titles.map((t, i) => ({ id: 'e' + i, title: t, startAt: '', skippedOn: [] })), todos: [{ id: 't', title: '交报告' }], horizonDays: 62, truncated: false };
      }),
    }) as unknown as ScheduleRepo;

  it.each([
    ['the turn names the stored title', '周会改到三点', { title: '周会' }, { ok: true }],
    ['no stored title', '周会改到三点', { title: '' }, { ok: true }],
    ['the turn names another item', '牙医改到三点', { title: '周会' }, { ok: false, meant: '牙医', got: '周会' }],
    ['the turn names an open to-do', '交报告改到周五', { title: '周会' }, { ok: false, meant: '交报告', got: '周会' }],
    ['the turn names nothing known', '那个改到三点', { title: '周会' }, { ok: true }],
  ])('%s', async (_name, turn, stored, verdict) => {
    const { ports } = portsWith(turn, { repo: repoWith(['周会', '牙医']) });
    expect(await checkIdProvenance(ports, stored)).toEqual(verdict);
  });

  it('no turn text passes without listing; a failed listing is reported and passes', async () => {
    const quiet = portsWith(null, { repo: repoWith(['牙医']) });
    expect(await checkIdProvenance(quiet.ports, { title: '周会' })).toEqual({ ok: true });
    expect(quiet.ports.repo.listUpcoming).not.toHaveBeenCalled();
    const broken = portsWith('牙医改到三点', { repo: repoWith([], true) });
    expect(await checkIdProvenance(broken.ports, { title: '周会' })).toEqual({ ok: true });
    expect(broken.failures[0][0]).toBe('item:idProvenance');
  });
});

describe('rememberObserved', () => {
  const memoryRepo = (refuse: string[] = []) => {
    let n = 0;
    return {
      addMemory: vi.fn(async (text: string) => (refuse.includes(text) ? '' : 'm' + ++n)),
      deleteMemory: vi.fn(async () => ({ ok: true, row: {} })),
    } as unknown as ScheduleRepo;
  };

  it('with the chat there, all facts go as one receipt batch with undo', async () => {
    const cards = vi.fn();
    const repo = memoryRepo(['被拒的']);
    const ids = await rememberObserved({ repo, receipt: { cards }, confirm: {} as never }, ['早上七点起', '被拒的', '养了只猫']);
    expect(ids).toEqual(['m1', 'm2']);
    expect(repo.addMemory).toHaveBeenCalledWith('早上七点起', 'observed');
    expect(cards).toHaveBeenCalledWith('顺手记下了 2 条 —— 卡上有撤销', [
      { kind: 'memory', action: 'create', title: '早上七点起', undo: { kind: 'memory', id: 'm1', op: 'remove' } },
      { kind: 'memory', action: 'create', title: '养了只猫', undo: { kind: 'memory', id: 'm2', op: 'remove' } },
    ]);
  });

  it('without the chat each fact gets an undoable toast that deletes it; nothing written, nothing shown', async () => {
    const toasts: [string, () => unknown][] = [];
    const repo = memoryRepo(['x']);
    const confirm = { request: vi.fn(), notifyUndoable: (text: string, undo: () => unknown) => toasts.push([text, undo]) };
    await rememberObserved({ repo, confirm }, ['早上七点起']);
    expect(toasts.map((t) => t[0])).toEqual(['记住了:早上七点起']);
    await toasts[0][1]();
    expect(repo.deleteMemory).toHaveBeenCalledWith('m1');
    toasts.length = 0;
    expect(await rememberObserved({ repo, confirm }, ['x'])).toEqual([]);
    expect(toasts).toEqual([]);
  });

  it.each([
    [{ text: '早起', kind: 'observed', at: '2026-09-05T10:00:00+08:00' }, '(观察·9月5日)早起'],
    [{ text: '早起', kind: 'observed', at: '' }, '(观察)早起'],
    [{ text: '早起', kind: 'said', at: '2026-09-05T10:00:00+08:00' }, '早起'],
    [{ text: '早起', at: '2026-09-05T10:00:00+08:00' }, '(来源未记)早起'],
  ])('fact %j reads %j', (hit, text) => {
    expect(factDisplayText(hit)).toBe(text);
  });
});

describe('failure helpers', () => {
  it('failureResult reports under the tool and gives the fixed receipt', () => {
    const { ports, failures } = portsWith('x');
    const result = failureResult(ports, 'item', '待办', new TypeError('x is undefined'), { title: '  买牛奶 ' });
    expect(failures[0]).toEqual(['item', expect.objectContaining({ name: 'TypeError', message: 'x is undefined' })]);
    expect(resultText(result)).toBe('待办操作失败:x is undefined');
    expect(result.details).toMatchObject({ error: true, userMessage: '本机处理时出了错 —— 再说一次试试' });
    expect(result.details.display).toEqual({
      kind: 'todo',
      action: 'update',
      title: '买牛奶',
      notes: [
        { tone: 'info', text: '本机出错(TypeError)—— 这一条没做成' },
        { tone: 'info', text: '详细原因留在这台电脑上了:设置 → 导出本机数据,把那份文件发给我们就能看到' },
      ],
      undoable: false,
    });
    expect(failureResult(ports, 'slot', '时间块', 'plain text').details.display).toMatchObject({ title: '时间块', kind: 'todo' });
  });

  it('guarded answers the fallback and reports; a throwing telemetry never reaches the tool', () => {
    const { ports, failures } = portsWith('x');
    expect(guarded(ports, 'item:describe', () => { throw new Error('bad'); }, 'fallback')).toBe('fallback');
    expect(failures[0][0]).toBe('item:describe');
    const broken = { telemetry: { toolFailure: () => { throw new Error('offline'); } } } as unknown as AgentPorts;
    expect(reportToolFailure(broken, 'x', 'text').message).toBe('text');
  });

  it('only a WriteOutcome with ok false is a failure; bare answers are logged once per tool and operation', () => {
    const stale = vi.fn();
    const ports = { telemetry: { toolFailure() {}, schemaReject() {}, badTimeZone() {}, staleWrite: stale } } as unknown as AgentPorts;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(isWriteFailure(ports, 'item', 'createTodo', { ok: false, why: 'not-written' })).toBe(true);
    expect(isWriteFailure(ports, 'item', 'createTodo', { ok: true, row: {} })).toBe(false);
    expect(isWriteFailure(ports, 'item', 'createTodo', 'i123')).toBe(false);
    expect(isWriteFailure(ports, 'item', 'createTodo', undefined)).toBe(false);
    expect(isWriteFailure(ports, 'slot', 'createSlot', undefined)).toBe(false);
    expect(stale.mock.calls).toEqual([
      ['item', 'createTodo'],
      ['slot', 'createSlot'],
    ]);
    expect(warn).toHaveBeenCalledWith('[wrote] 这个宿主没按 WriteOutcome 给结果,已当成功处理:', 'item.createTodo');
    warn.mockRestore();
  });

  it.each([
    ['i12', 'i12'],
    ['', undefined],
    [{ ok: true, row: { id: 'i9' } }, 'i9'],
    [{ ok: true, row: { id: '' } }, undefined],
    [{ ok: false, why: 'not-found' }, undefined],
    [null, undefined],
  ])('outcomeId(%j) = %j', (outcome, id) => {
    expect(outcomeId(outcome)).toBe(id);
  });
});

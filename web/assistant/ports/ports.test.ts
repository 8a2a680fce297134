import { describe, expect, it, vi } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';
import type { ItemDraft } from '../../planner/draft';
import type { ToolFailureEntry } from './types';

const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
fixedClockQuietConsole(T0);

const fresh = async () => {
  vi.resetModules();
  return import('./index');
};

describe('tool-failure log', () => {
  const e = (at: string, message: string, tool = 'item'): ToolFailureEntry => ({ at, tool, name: 'Error', message });

  it('merges: repeats of time, place and message are kept once, odd entries dropped, sorted, the last 50', async () => {
    const P = await fresh();
    const merged = P.mergeFailureLog([e('2026-03-10T02', 'b'), { tool: 'x' }, 'junk', e('2026-03-10T01', 'a')], [e('2026-03-10T01', 'a'), e('2026-03-10T01', 'a', 'slot')]);
    expect(merged.map((x) => [x.at, x.tool, x.message])).toEqual([
      ['2026-03-10T01', 'item', 'a'],
      ['2026-03-10T01', 'slot', 'a'],
      ['2026-03-10T02', 'item', 'b'],
    ]);
    expect(P.mergeFailureLog({ not: 'a list' }, [])).toEqual([]);
    const many = Array.from({ length: 51 }, (_, i) => e(`2026-03-10T${String(i).padStart(3, '0')}`, 'm' + i));
    const kept = P.mergeFailureLog(many, []);
    expect(kept).toHaveLength(50);
    expect(kept[0].message).toBe('m1');
  });

  it('records in call order, cuts the stack, and keeps the buffer when writes fail', async () => {
    const P = await fresh();
    const repo = fakeKv({ toolFailures: 'not a list' });
    P.setFailureLogRepo(async () => repo);
    P.recordToolFailure({ tool: 'item', name: 'TypeError', message: 'one', stack: 'x'.repeat(5000) });
    vi.advanceTimersByTime(1);
    P.recordToolFailure({ tool: 'slot', name: 'Error', message: 'two' });
    await P.failureLogSettled();
    const stored = repo.data.get('toolFailures') as ToolFailureEntry[];
    expect(stored.map((x) => x.message)).toEqual(['one', 'two']);
    expect(stored[0].stack).toHaveLength(4000);
    expect(stored[1]).not.toHaveProperty('stack');
    expect(stored[0].at).toBe(new Date(T0).toISOString());

    repo.failSet = true;
    P.recordToolFailure({ tool: 'memory', name: 'Error', message: 'three' });
    await P.failureLogSettled();
    expect(P.failureLogWriteFailures()).toBe(1);
    expect(console.warn).toHaveBeenCalledWith('[failureLog] 写不进本机缓冲', expect.any(Error));
    expect(P.failureLogBuffer().map((x) => x.message)).toEqual(['one', 'two', 'three']);

    await expect(P.flushFailureLog()).rejects.toThrow('disk full');
    repo.failSet = false;
    await P.flushFailureLog();
    expect((repo.data.get('toolFailures') as ToolFailureEntry[]).map((x) => x.message)).toEqual(['one', 'two', 'three']);
  });

  it('the 51st distinct entry pushes out the oldest from the buffer', async () => {
    const P = await fresh();
    P.setFailureLogRepo(async () => fakeKv());
    for (let i = 0; i < 51; i++) P.recordToolFailure({ tool: 't', name: 'Error', message: 'n' + i });
    expect(P.failureLogBuffer()).toHaveLength(50);
    expect(P.failureLogBuffer()[0].message).toBe('n1');
  });
});

describe('telemetry codes', () => {
  it.each([
    ['item:dueAmbiguous', 'TOOL_ITEM'],
    ['agent:memoryExtract:complete', 'TOOL_AGENT'],
    ['assemble.formatNow', 'TOOL_ASSEMBLEFORMATNOW'],
    ['记忆:x', 'TOOL_UNKNOWN'],
    ['', 'TOOL_UNKNOWN'],
  ])('place %j gives %s', async (place, code) => {
    const P = await fresh();
    expect(P.toolCode(place)).toBe(code);
  });

  it('reports and logs through the sinks; a throwing sink never reaches the tool', async () => {
    const P = await fresh();
    const reports: [string, string][] = [];
    const logged: unknown[] = [];
    const t = P.portsTelemetry({ reportAiError: (text, ch) => reports.push([text, ch]), recordToolFailure: (e) => logged.push(e) });
    t.toolFailure('item:attachedTitle', { name: '', message: 'boom', stack: 's' });
    t.schemaReject('item-2', 'repeat_custom.every!', 'Validation failed');
    t.schemaReject('??', '', 'x');
    t.badTimeZone('Mars/Olympus Mons', 'assemble.formatNow');
    t.badTimeZone('', 'describe.partsIn');
    expect(reports).toEqual([
      ['TOOL_FAILURE TOOL_ITEM Error', 'tool'],
      ['SCHEMA_REJECT TOOL_ITEM FIELD_repeatcustomevery', 'schema'],
      ['SCHEMA_REJECT TOOL_UNKNOWN FIELD_other', 'schema'],
      ['BAD_TIMEZONE TZ_Mars_Olympus_Mons', 'env:assemble.formatNow'],
      ['BAD_TIMEZONE TZ_empty', 'env:describe.partsIn'],
    ]);
    expect(logged).toEqual([
      { tool: 'item:attachedTitle', name: '', message: 'boom', stack: 's' },
      { tool: 'schema:item-2', name: 'SCHEMA_REJECT', message: 'Validation failed' },
      { tool: 'schema:??', name: 'SCHEMA_REJECT', message: 'x' },
    ]);
    const broken = P.portsTelemetry({
      reportAiError: () => {
        throw new Error('offline');
      },
      recordToolFailure: () => {
        throw new Error('full');
      },
    });
    expect(() => broken.toolFailure('item', { name: 'E', message: 'm' })).not.toThrow();
  });
});

describe('confirmation and question bridges', () => {
  const draft: ItemDraft = { kind: 'todo', title: '买牛奶' };

  it('with nobody listening a confirmation is declined at once and a question goes unanswered', async () => {
    const P = await fresh();
    expect(await P.requestConfirm(draft)).toEqual({ accepted: false, reason: 'no-ui' });
    expect(await P.requestAsk('哪天?', [{ label: '周一' }, { label: '周二' }], false)).toEqual({ answered: false });
  });

  it('hands requests to the chat with shared-counter ids and resolves them once', async () => {
    const P = await fresh();
    const seen: string[] = [];
    const offConfirm = P.registerConfirmUi((id) => seen.push(id));
    P.registerAskUi((id, q) => seen.push(id + ':' + q.options.map((o) => o.label).join('/') + ':' + q.multi));
    const c = P.requestConfirm(draft);
    const a = P.requestAsk('哪天?', [{ label: '周一' }, { label: '周二' }], true);
    expect(seen).toEqual(['cf1', 'ask2:周一/周二:true']);
    expect(P.resolveConfirm('cf1', { accepted: true, final: { ...draft, title: '买燕麦奶' } })).toBe(true);
    expect(P.resolveConfirm('cf1', { accepted: false })).toBe(false);
    expect(P.resolveAsk('ask2', { answered: true, picked: ['周二'] })).toBe(true);
    expect(await c).toEqual({ accepted: true, final: { kind: 'todo', title: '买燕麦奶' } });
    expect(await a).toEqual({ answered: true, picked: ['周二'] });
    offConfirm();
    expect(await P.requestConfirm(draft)).toEqual({ accepted: false, reason: 'no-ui' });
  });

  it('a stopped turn answers its open cards as declined / unanswered, and a later answer is refused', async () => {
    const P = await fresh();
    P.registerConfirmUi(() => {});
    P.registerAskUi(() => {});
    const stop = new AbortController();
    const c = P.requestConfirm(draft, stop.signal);
    const a = P.requestAsk('哪天?', [{ label: '周一' }], false, stop.signal);
    stop.abort();
    expect(await c).toEqual({ accepted: false, reason: 'stopped' });
    expect(await a).toEqual({ answered: false });
    expect(P.resolveConfirm('cf1', { accepted: true, final: draft })).toBe(false);
    expect(P.pendingRequestIds()).toEqual([]);

    const late = P.requestConfirm(draft);
    const lateAsk = P.requestAsk('q', [], false);
    expect(P.settlePendingRequests()).toBe(2);
    expect(await late).toEqual({ accepted: false, reason: 'stopped' });
    expect(await lateAsk).toEqual({ answered: false });
    const already = new AbortController();
    already.abort();
    expect(await P.requestConfirm(draft, already.signal)).toEqual({ accepted: false, reason: 'stopped' });
  });
});

describe('ruleParse', () => {
  it.each([
    ['明天下午三点开会吗', null],
    ['帮我记一下明天下午三点开会?', null],
    ['记一下明天下午三点开会吧。', null],
    ['明天下午三点开会', null],
    ['记一下' + '很'.repeat(58), null],
  ])('refuses %j', async (text, draft) => {
    const P = await fresh();
    expect(P.ruleParse(text)).toEqual({ draft });
  });

  it('accepts a short note-taking sentence with a clear time and a title of its own', async () => {
    const P = await fresh();
    const answer = P.ruleParse('帮我记一下明天下午三点开会');
    expect(answer.draft).toMatchObject({ title: '开会', kind: 'event' });
    expect(answer.draft?.startAt).toBeTruthy();
  });

  it('a parser that throws answers its message', async () => {
    const { ruleParse } = await import('./ruleParse');
    const answer = ruleParse('记一下明天开会', () => {
      throw new Error('parser broke');
    });
    expect(answer).toEqual({ draft: null, error: 'parser broke' });
  });

  it('refuses a draft whose time the parser is unsure of, or whose title is the whole text', async () => {
    const { ruleParse } = await import('./ruleParse');
    expect(ruleParse('记一下明天开会', () => ({ kind: 'event', title: '开会', ambiguous: ['startAt'] }))).toEqual({ draft: null });
    expect(ruleParse('记一下 开会', () => ({ kind: 'event', title: '记一下开会' }))).toEqual({ draft: null });
    expect(ruleParse('记一下开会', () => ({ kind: 'event', title: '' }))).toEqual({ draft: null });
  });
});

describe('buildPorts', () => {
  it('builds the persona, quota, clock and notices from the app state', async () => {
    const P = await fresh();
    const toasts: unknown[] = [];
    let prefs = { nickname: '  小周 ', replyLang: 'zh', privacyMode: false, quota: { used: 10, limit: 10, plan: 'free' as const } };
    let signedIn = true;
    const ports = P.buildPorts({ toast: (o) => toasts.push(o), prefs: () => prefs, signedIn: () => signedIn, timeZone: () => 'Europe/Berlin' });
    expect(ports.persona.card()).toBe(P.PERSONA_HEAD + '中文为主,' + P.PERSONA_BODY);
    expect(ports.persona.nickname()).toBe('小周');
    expect(ports.quota.exhausted()).toBe(true);
    expect(ports.quota.hasAccount()).toBe(true);
    prefs = { ...prefs, nickname: '  ', replyLang: 'en', privacyMode: true };
    signedIn = false;
    expect(ports.persona.card()).toBe(P.PERSONA_HEAD + 'Reply in English. ' + P.PERSONA_BODY);
    expect(ports.persona.replyLang).toBe('en');
    expect(ports.persona.nickname()).toBeUndefined();
    expect(ports.quota.exhausted()).toBe(false);
    expect(ports.quota.privacyMode()).toBe(true);
    expect(ports.clock.timeZone()).toBe('Europe/Berlin');
    expect(ports.clock.now()).toBe(T0);
    const undo = vi.fn();
    ports.notice.say('我没看懂这句话,它没被记下来');
    ports.confirm.notifyUndoable('记住了:早起', undo);
    expect(toasts[0]).toEqual({ text: '我没看懂这句话,它没被记下来', icon: 'bell' });
    expect(toasts[1]).toMatchObject({ text: '记住了:早起', icon: 'check', actions: [{ label: '撤销', undo: true }] });
    (toasts[1] as { actions: { onAction: () => void }[] }).actions[0].onAction();
    expect(undo).toHaveBeenCalledOnce();
    expect(ports.receipt).toBeUndefined();
  });

  it('ports built after the chat installs its receipt sink carry it; none after it leaves', async () => {
    const P = await fresh();
    const cards = vi.fn();
    P.setReceiptSink(cards);
    P.buildPorts().receipt!.cards('顺手记下了 1 条 —— 卡上有撤销', []);
    expect(cards).toHaveBeenCalledWith('顺手记下了 1 条 —— 卡上有撤销', []);
    P.setReceiptSink(null);
    expect(P.buildPorts().receipt).toBeUndefined();
  });

  it('the platform zone falls back to Shanghai when none is reported', async () => {
    const P = await fresh();
    const spy = vi.spyOn(Intl.DateTimeFormat.prototype, 'resolvedOptions').mockReturnValue({ timeZone: '' } as Intl.ResolvedDateTimeFormatOptions);
    expect(P.platformTimeZone()).toBe('Asia/Shanghai');
    spy.mockRestore();
    expect(P.platformTimeZone()).toBe('Asia/Shanghai');
  });
});

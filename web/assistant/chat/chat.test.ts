// The chat store with a scripted turn runner: refusals, titles, the offline capture, the gate,
// stops, failures after writes, the mends (failed tools, regenerate), storage limits and cards.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TurnCallbacks } from '../runner';

type Script = (cb: TurnCallbacks, signal: { aborted: boolean }) => Promise<void>;
const runner = vi.hoisted(() => ({
  script: null as null | ((cb: unknown, s: { aborted: boolean }) => Promise<void>),
  aborted: { aborted: false },
  calls: [] as string[],
  options: [] as Array<{ userMessageId?: string; replaces?: string }>,
  corpus: [] as string[],
  loadFails: false,
  localReady: false,
  cloud: true,
}));

vi.mock('../runner/flags', () => ({
  get CLOUD_CONFIGURED() {
    return runner.cloud;
  },
  localModelReady: () => runner.localReady,
}));
const reported = vi.hoisted(() => [] as Array<[string, string]>);
vi.mock('../../shell/telemetry', async (original) => ({
  ...(await original<object>()),
  reportAiError: (text: string, channel: string) => void reported.push([text, channel]),
}));
vi.mock('../runner/runner', () => ({
  gateCorpus: () => runner.corpus,
  gateIdentifiers: () => ['remindBeforeMin'],
  abortChatTurn: () => {
    runner.aborted.aborted = true;
  },
  // A module whose parts cannot be had stands for a runner that did not load.
  get runChatTurn() {
    if (runner.loadFails) throw new Error('Failed to fetch dynamically imported module');
    return async (text: string, cb: unknown, options: { userMessageId?: string; replaces?: string }) => {
      runner.calls.push(text);
      runner.options.push({ userMessageId: options.userMessageId, replaces: options.replaces });
      runner.aborted = { aborted: false };
      await runner.script?.(cb, runner.aborted);
    };
  },
}));

const { fakeKv } = await import('../../shell/store/fakeKv');
const { AppStore } = await import('../../shell/prefs/appStore');
const { toasts } = await import('../../shell/toast/toastStore');
const S = await import('./store');
const turn = await import('./turn');
const { T } = await import('./texts');
const { CHANGE_OFFLINE_REPLY, EVENT_REPLY, IDLE_REPLY } = await import('../../planner/offline');

const script = (fn: Script) => (runner.script = fn as never);
const lastToastText = () => get(toasts).at(-1)?.text;
const messages = () => S.activeSession()!.messages;
const replyText = () => messages().at(-1)!.text;
const settle = () => new Promise((r) => setTimeout(r, 0));

let kv: ReturnType<typeof fakeKv>;
beforeEach(async () => {
  S.resetChatStore();
  runner.calls.length = 0;
  runner.options.length = 0;
  runner.script = null;
  runner.loadFails = false;
  runner.localReady = false;
  runner.cloud = true;
  runner.corpus = ['创建、修改、完成或删除日程与待办。startAt 必须带时区偏移,例如 +08:00;不要编造用户没有说过的时间。'];
  kv = fakeKv();
  await S.hydrate(kv);
  AppStore.setOffline(false);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('sending', () => {
  it('refuses a message over 4000 characters and sends one of 4000', async () => {
    expect(await turn.send('字'.repeat(4001))).toBe(false);
    expect(lastToastText()).toBe(T.overLimit);
    script(async (cb) => cb.onDelta('好'));
    expect(await turn.send('字'.repeat(4000))).toBe(true);
    expect(runner.calls).toHaveLength(1);
  });

  it('names an empty session by its first message and refuses a second while a question waits', async () => {
    let release!: () => void;
    script(async () => {
      S.updateSession(S.current().activeId, (s) => ({ ...s, messages: [...s.messages, { id: 'q', role: 'assistant', text: '', ask: { id: 'a1', question: '哪天?', options: [], multi: false, state: 'pending' } }] }));
      await new Promise<void>((r) => (release = r));
    });
    const first = turn.send('明天下午三点和老王开会讨论预算');
    await settle();
    expect(S.activeSession()!.title).toBe('明天下午三点和老王开会讨');
    expect(await turn.send('还有')).toBe(false);
    expect(lastToastText()).toBe(T.waitingCard);
    release();
    await first;
    script(async (cb) => cb.onDelta('好'));
    await turn.send('第二条');
    expect(S.activeSession()!.title).toBe('明天下午三点和老王开会讨');
  });

  it('offline, a phrase with a time becomes a capture card without any model call', async () => {
    AppStore.setOffline(true);
    expect(await turn.send('明天下午3点开会')).toBeUndefined();
    expect(runner.calls).toEqual([]);
    expect(messages().at(-1)!.offlineForm).toMatchObject({ title: '开会' });
    expect(S.current().sending).toBe(false);
    script(async (cb) => cb.onDelta('好'));
    await turn.send('讲个笑话');
    expect(runner.calls).toEqual(['讲个笑话']);
  });

  it('offline, a question with a day in it is no capture card', async () => {
    AppStore.setOffline(true);
    script(async (cb) => cb.onDelta('好'));
    await turn.send('你好,明天有什么安排?');
    expect(messages().some((m) => m.offlineForm)).toBe(false);
  });

  describe('offline capture', () => {
    const when = (iso?: string) => (iso ? new Date(iso).toLocaleString('sv', { timeZone: 'Asia/Shanghai' }).slice(0, 16) : undefined);
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2026-12-16T09:00:00+08:00'));
      AppStore.setOffline(true);
    });
    afterEach(() => vi.useRealTimers());

    it.each([
      '把周五的会改到下午四点',
      '周五的会取消了',
      '明天下午三点的会推迟到四点',
      '把明天的体检删掉',
      '周五的会不用去了',
      '明天不去体检了',
      '明天的体检不做了',
      '把周五的会往后挪一天',
      '周五的会晚一个小时',
      '周五的会改在下午四点',
      '明天的会改下午四点',
      '明天的会议作废',
      '周五那个会取消吧',
      '下周一的面试往后延一周',
    ])(
      'a change or cancellation is no new record, and the reply says so: %s',
      async (text) => {
        expect(await turn.send(text)).toBeUndefined();
        expect(runner.calls).toEqual([]);
        expect(messages().at(-1)).toMatchObject({ role: 'assistant', text: CHANGE_OFFLINE_REPLY, streaming: false });
        expect(messages().some((m) => m.offlineForm)).toBe(false);
        expect(S.current().sending).toBe(false);
      },
    );

    it('with the offline model ready, a change goes to it', async () => {
      runner.localReady = true;
      script(async (cb) => cb.onDelta('改好了'));
      await turn.send('把周五的会改到下午四点');
      expect([runner.calls, replyText()]).toEqual([['把周五的会改到下午四点'], '改好了']);
    });

    it.each(['周五的会改到几点了?', '明天下午三点的会在哪开', '周五下午忙不忙', '明天有没有会'])('a question goes on to the turn: %s', async (text) => {
      script(async (cb) => cb.onDelta('好'));
      await turn.send(text);
      expect(runner.calls).toEqual([text]);
      expect(messages().some((m) => m.offlineForm || m.text === CHANGE_OFFLINE_REPLY)).toBe(false);
    });

    it.each([
      ['加个明天下午三点的会', '会', '2026-12-17 15:00', false],
      ['提醒我十分钟后喝水', '喝水', '2026-12-16 09:10', false],
      ['明天9.30开会', '开会', '2026-12-17 09:30', true],
      ['3.15前交材料', '交材料', '2027-03-15 21:00', true],
      ['明天记得取消自动续费', '取消自动续费', '2026-12-17 21:00', true],
      ['帮我安排后天上午十点去银行', '去银行', '2026-12-18 10:00', false],
    ])('a new record is captured without its request words: %s', async (text, title, at, ambiguous) => {
      expect(await turn.send(text)).toBeUndefined();
      const form = messages().at(-1)!.offlineForm!;
      expect([form.title, when(form.startAt), form.ambiguous]).toEqual([title, at, ambiguous]);
    });

    it.each([
      ['提醒我十分钟后喝水', { kind: 'event', remindBeforeMin: 0, repeat: 'none' }],
      ['每天晚上九点吃药', { kind: 'event', remindBeforeMin: 15, repeat: 'daily' }],
      ['每周五下午四点交周报', { kind: 'event', remindBeforeMin: 15, repeat: 'weekly' }],
      ['今天下午3点05分到3点20分站会', { kind: 'event', endAt: '2026-12-16T07:20:00.000Z' }],
      ['周五前交材料', { kind: 'todo' }],
    ])('the card carries what the parser read: %s', async (text, read) => {
      expect(await turn.send(text)).toBeUndefined();
      expect(messages().at(-1)!.offlineForm).toMatchObject(read);
    });
  });

  describe('without any model', () => {
    beforeEach(() => {
      runner.cloud = false;
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2026-12-16T09:00:00+08:00'));
    });
    afterEach(() => vi.useRealTimers());
    const lines = ['每周一上午9点开例会', '下周三是妈妈的生日', '今天下午3点05分到3点20分站会', '明天下午3点和客户开会'];

    it.each(lines)('a line with a day or a time gets a card, online or offline: %s', async (text) => {
      expect(await turn.send(text)).toBeUndefined();
      expect(messages().at(-1)).toMatchObject({ text: EVENT_REPLY, draft: { kind: 'event' }, draftState: 'pending' });
      AppStore.setOffline(true);
      expect(await turn.send(text)).toBeUndefined();
      expect(messages().at(-1)!.offlineForm?.startAt).toBe(messages().at(-3)!.draft!.startAt);
      expect(runner.calls).toEqual([]);
    });

    it.each(['在吗', '谢谢'])('small talk gets the greeting: %s', async (text) => {
      expect(await turn.send(text)).toBeUndefined();
      expect(messages().at(-1)).toMatchObject({ text: IDLE_REPLY, streaming: false });
      expect(messages().at(-1)!.draft).toBeUndefined();
    });
  });

  it('withholds a reply that fails the gate at 512 characters and shows nothing more of it', async () => {
    script(async (cb) => {
      cb.onDelta('好'.repeat(300));
      cb.onDelta('的'.repeat(200) + ' 我把 remindBeforeMin 设成了 15 ');
      cb.onDelta('后面还有');
    });
    const track = vi.spyOn(await import('../../shell/telemetry'), 'track');
    await turn.send('明天开会');
    expect(replyText()).toBe(T.withheld);
    expect(track).toHaveBeenCalledWith('reply_withheld', expect.objectContaining({ reason: 'internal_identifier' }));
  });
});

describe('endings', () => {
  it('stopped before the first piece: the stop text and the turn-end event', async () => {
    const track = vi.spyOn(await import('../../shell/telemetry'), 'track');
    script(async (_cb, signal) => {
      turn.stop();
      expect(signal.aborted).toBe(true);
    });
    await turn.send('帮我查一下');
    expect(replyText()).toBe(T.stoppedNothing);
    expect(track).toHaveBeenCalledWith('chat_turn_end', { outcome: 'stopped_before_first_token' });
  });

  it('two writes done, then the network failed: says they are done and keeps both cards', async () => {
    const display = (title: string) => ({ kind: 'event', action: 'create', title, undo: { kind: 'event', op: 'remove', id: title } });
    script(async (cb) => {
      cb.onToolPlan?.(2);
      for (const [id, title] of [['c1', '周会'], ['c2', '复盘']]) {
        cb.onToolStart?.(id, 'item');
        cb.onToolEnd?.(id, 'item', display(title) as never, false, undefined);
      }
      throw Object.assign(new Error('GATEWAY_UNAVAILABLE: 断了'), { code: 'GATEWAY_UNAVAILABLE: 断了' });
    });
    expect(await turn.send('明天加两个会')).toBe(false);
    expect(messages().filter((m) => m.tool?.status === 'done')).toHaveLength(2);
    expect(messages().find((m) => m.text.startsWith('上面这'))!.text).toBe(T.doneNotStopped(2));
  });

  it('never shows a failed tool as a done receipt, even with a display', async () => {
    script(async (cb) => {
      cb.onToolStart?.('c1', 'item');
      cb.onToolEnd?.('c1', 'item', { kind: 'event', action: 'create', title: '周会' } as never, true, '没写进去');
      cb.onDelta('没做成');
    });
    await turn.send('加个周会');
    expect(messages().find((m) => m.tool)!.tool).toMatchObject({ status: 'failed', error: '没写进去' });
  });

  it.each([
    ['tools planned, nothing written', 1, false, T.emptyAfterTools],
    ['a writing tool had a protocol failure', 1, true, T.emptyProtocol],
    ['no tools at all', 0, false, T.emptyNoTools],
  ])('an empty reply: %s', async (_, planned, protocol, text) => {
    script(async (cb) => {
      if (planned) cb.onToolPlan?.(planned);
      if (protocol) {
        cb.onToolStart?.('c1', 'item');
        cb.onToolProtocol?.('c1', 'item', 'Validation failed', undefined);
      }
    });
    await turn.send('嗯');
    expect(messages().find((m) => m.role === 'assistant' && !m.tool)!.text).toBe(text);
  });

  it.each([
    ['UNAUTHENTICATED', '你还没登录'],
    ['RATE_LIMITED/turn_calls: x', '工具被调了太多次'],
    ['RATE_LIMITED/upstream', '这条先到这儿,稍后再聊。'],
    ['GATEWAY_TIMEOUT: 模型 60 秒没有回应', '等了一分钟,那边一直没开口'],
    ['GATEWAY_TIMEOUT: 模型 120 秒没有新的输出', '等了两分钟,那边一直没开口'],
    ['GATEWAY_TIMEOUT: 模型 45 秒没有回应', '等了 45 秒,那边一直没开口'],
    ['GATEWAY_TIMEOUT', '等了好一会儿,那边一直没开口'],
  ])('a failure %s gets its chat text', async (code, text) => {
    script(async () => {
      throw Object.assign(new Error(code), { code });
    });
    await turn.send('你好');
    expect(replyText()).toContain(text);
  });

  it.each<[string, string, 'cloud' | 'local' | undefined, string, string]>([
    [
      'the local server’s context overflow',
      'exceed_context_size_error: the request exceeds the available context size, try increasing it',
      'local',
      '这段对话太长了,离线模型装不下',
      'local',
    ],
    ['a gateway refusal', 'BAD_REQUEST: bad', 'cloud', '这段对话里有东西云端收不下', 'cloud'],
    ['a failure that names no channel', 'GATEWAY_UNAVAILABLE', undefined, 'Mivo 这会儿走神了', 'cloud'],
  ])('%s: its chat text offers what helps, and it is filed under its channel', async (_n, code, channel, text, filed) => {
    reported.length = 0;
    script(async () => {
      throw Object.assign(new Error(code), { code, channel });
    });
    await turn.send('你好');
    expect(replyText()).toContain(text);
    expect(reported).toEqual([[code, filed]]);
  });

  const PRIVACY = 'PRIVACY_LOCAL_UNAVAILABLE: PRIVACY_LOCAL_UNAVAILABLE';
  it.each<[string, string, unknown, boolean, boolean, string]>([
    [
      'privacy mode, the model never downloaded',
      PRIVACY,
      { kind: 'missing' },
      true,
      false,
      '隐私模式下只用本机的离线模型,可离线模型还没下载 —— 到「设置 → AI 与隐私」下载离线组件(约 700 MB)就能用;不想等的话,在「设置 → AI 与隐私」关掉隐私模式,改用云端。',
    ],
    [
      'privacy mode, a start that timed out',
      PRIVACY,
      { kind: 'timeout' },
      true,
      true,
      '隐私模式下只用本机的离线模型,可离线模型启动超时了 —— 它可能还在加载,等一会儿再发一次;不想等的话,在「设置 → AI 与隐私」关掉隐私模式,改用云端。',
    ],
    [
      'a private message, not enough memory',
      PRIVACY,
      { kind: 'memory', reason: '进程已退出(信号 9)' },
      false,
      true,
      '私密消息只用本机的离线模型,可电脑可用的内存不够,离线模型起不来 —— 关掉几个占内存的程序,再发一次;不想等的话,不用私密发送,这条就走云端。',
    ],
    [
      'privacy mode, a server that exited',
      PRIVACY,
      { kind: 'failed', reason: '进程已退出(退出码 1)' },
      true,
      true,
      '隐私模式下只用本机的离线模型,可离线模型启动失败(进程已退出(退出码 1)) —— 再发一次会重新启动它;不想等的话,在「设置 → AI 与隐私」关掉隐私模式,改用云端。',
    ],
    ['the quota used up, a local model that can run', 'QUOTA_EXHAUSTED', null, false, true, '今天的云端对话额度用完了,明天恢复;也可以开启离线模式。'],
    ['the quota used up, no local model', 'QUOTA_EXHAUSTED: QUOTA_EXHAUSTED', { kind: 'missing' }, false, false, '今天的云端对话额度用完了,明天恢复。'],
    [
      'the quota used up, a local start that failed',
      'QUOTA_EXHAUSTED: QUOTA_EXHAUSTED',
      { kind: 'timeout' },
      false,
      true,
      '今天的云端对话额度用完了,明天恢复;离线模型这会儿也用不了:离线模型启动超时了。',
    ],
    [
      'offline, a local start that failed',
      'NETWORK_OFFLINE: NETWORK_OFFLINE',
      { kind: 'memory', reason: 'out of memory' },
      false,
      true,
      '现在连不上网,离线模型也没起来:电脑可用的内存不够,离线模型起不来。日程和提醒不受影响,你先记着,联网我再回。',
    ],
  ])('no local model for the turn, %s: the chat says why and what to do', async (_n, code, localStart, privacyMode, localReady, text) => {
    runner.localReady = localReady;
    vi.spyOn(AppStore, 'get').mockReturnValue({ ...AppStore.get(), privacyMode });
    script(async () => {
      throw Object.assign(new Error(code), { code, channel: 'local', localStart });
    });
    await turn.send('你好');
    expect(replyText()).toBe(text);
  });

  it('a timeout names the wait of the channel that timed out', async () => {
    const { chatErrorText } = await import('./texts');
    const { LOCAL_TIMEOUTS, DEFAULT_TIMEOUTS, responseTimeoutText } = await import('../channels');
    const { idleTimeoutText } = await import('../channels/sse');
    const said = (detail: string) => chatErrorText('GATEWAY_TIMEOUT: ' + detail, () => {});
    expect(said(responseTimeoutText(LOCAL_TIMEOUTS.responseMs))).toContain('等了两分钟');
    expect(said(idleTimeoutText(LOCAL_TIMEOUTS.idleMs))).toContain('等了两分钟');
    expect(said(responseTimeoutText(DEFAULT_TIMEOUTS.responseMs))).toContain('等了一分钟');
  });
});

describe('turn endings: the last gate check, late writes and the runner load', () => {
  const leak = () => runner.corpus[0];
  it.each([
    ['failed', async () => Promise.reject(Object.assign(new Error('GATEWAY_UNAVAILABLE'), { code: 'GATEWAY_UNAVAILABLE' }))],
    [
      'stopped',
      async () => {
        turn.stop();
        throw Object.assign(new Error('aborted'), { code: 'aborted' });
      },
    ],
  ])('a %s turn still gets the last gate check: a leak after the first check is withheld', async (_name, end) => {
    script(async (cb) => {
      cb.onDelta('好的,');
      cb.onDelta(leak());
      await end();
    });
    expect(await turn.send('你会什么')).toBe(false);
    expect(replyText()).toBe(T.withheld);
  });

  it('a write that completes after a stop, with its undo, shows as done', async () => {
    const display = { kind: 'event', action: 'create', title: '周会', undo: { kind: 'event', op: 'remove', id: 'e1' } };
    script(async (cb) => {
      cb.onToolStart?.('c1', 'item');
      turn.stop();
      cb.onToolEnd?.('c1', 'item', display as never, false, undefined);
      throw Object.assign(new Error('aborted'), { code: 'aborted' });
    });
    await turn.send('加个周会');
    expect(messages().find((m) => m.tool)!.tool).toMatchObject({ status: 'done', display: { title: '周会' } });
    expect(messages().find((m) => m.role === 'assistant' && !m.tool)!.text).toBe(T.doneStopped(1));
  });

  it('a runner that cannot be loaded ends the turn as failed instead of leaving it sending', async () => {
    runner.loadFails = true;
    expect(await turn.send('你好')).toBe(false);
    expect(S.current().sending).toBe(false);
    expect(replyText()).toContain('Mivo 这会儿走神了');
    expect(messages().at(-1)!.streaming).toBe(false);
  });
});

describe('a receipt pushed from elsewhere during a turn is not the turn\'s work', () => {
  const receipt = () => S.pushUiBatch('记住了 1 条', [{ kind: 'memory', action: 'create', title: '爱喝美式', undo: { kind: 'memory', op: 'remove', id: 'm1' } } as never]);

  it('a failed turn that did nothing says why it failed, not that something was done', async () => {
    script(async () => {
      receipt();
      throw Object.assign(new Error('GATEWAY_UNAVAILABLE'), { code: 'GATEWAY_UNAVAILABLE' });
    });
    await turn.send('在吗');
    const reply = messages().find((m) => m.role === 'assistant' && m.text.startsWith('Mivo'));
    expect(reply?.text).toContain('Mivo 这会儿走神了');
  });

  it('an empty reply keeps its own text beside the receipt', async () => {
    script(async () => void receipt());
    await turn.send('嗯');
    expect(messages().some((m) => m.text === T.emptyNoTools)).toBe(true);
  });

  it('regenerate is not refused because of it', async () => {
    script(async (cb) => {
      receipt();
      cb.onDelta('第一遍');
    });
    await turn.send('说点什么');
    script(async (cb) => cb.onDelta('第二遍'));
    expect(await turn.regenerate()).toBe(true);
    expect(replyText()).toBe('第二遍');
  });
});

describe('before the stored sessions are read', () => {
  const stored = () => fakeKv({ sessions: [{ id: 's1', title: '昨天', messages: [{ id: '150', role: 'user', text: '昨天的话' }] }], chatDraft: '旧的草稿' });

  it('a send waits for the read and lands in the stored session, which is then saved with it', async () => {
    S.resetChatStore();
    const repo = stored();
    script(async (cb) => cb.onDelta('好'));
    const sending = turn.send('你好');
    await settle();
    expect(runner.calls).toEqual([]);
    await S.hydrate(repo);
    expect(await sending).toBe(true);
    expect(S.activeSession()!.messages.map((m) => m.text)).toEqual(['昨天的话', '你好', '好']);
    await S.flushChat();
    const saved = repo.data.get('sessions') as Array<{ messages: Array<{ text: string }> }>;
    expect(saved.flatMap((x) => x.messages.map((m) => m.text))).toEqual(['昨天的话', '你好', '好']);
  });

  it('a send whose read never comes is refused after the wait, with a word, and adds nothing', async () => {
    S.resetChatStore();
    vi.useFakeTimers();
    try {
      const sending = turn.send('你好');
      await vi.advanceTimersByTimeAsync(S.READ_WAIT_MS);
      expect(await sending).toBe(false);
    } finally {
      vi.useRealTimers();
    }
    expect(lastToastText()).toBe(T.notReadYet);
    expect(S.current().sessions).toEqual([]);
    expect(runner.calls).toEqual([]);
  });

  it('a draft typed before the read is kept over the stored one, and stored', async () => {
    S.resetChatStore();
    const repo = stored();
    S.setDraft('明天开会');
    await S.hydrate(repo);
    expect(S.current().draft).toBe('明天开会');
    expect(repo.data.get('chatDraft')).toBe('明天开会');
  });
});

describe('regenerate', () => {
  it('does not repeat writes that stayed applied; once undone it sends the text again', async () => {
    script(async (cb) => {
      cb.onToolStart?.('c1', 'item');
      cb.onToolEnd?.('c1', 'item', { kind: 'event', action: 'create', title: '周会' } as never, false, undefined);
      cb.onDelta('加好了');
    });
    await turn.send('加个周会');
    expect(turn.regenerate()).toBeUndefined();
    expect(lastToastText()).toBe(T.regenerateWouldRepeat);
    expect(runner.calls).toEqual(['加个周会']);
    S.markToolUndone(messages().find((m) => m.tool)!.id);
    const replaced = messages().find((m) => m.role === 'user')!.id;
    await turn.regenerate();
    expect(runner.calls).toEqual(['加个周会', '加个周会']);
    expect(messages().filter((m) => m.role === 'user')).toHaveLength(1);
    // The runner is told which turn goes, and which message the new one is.
    const sent = messages().find((m) => m.role === 'user')!.id;
    expect(runner.options).toEqual([
      { userMessageId: replaced, replaces: undefined },
      { userMessageId: sent, replaces: replaced },
    ]);
  });
});

describe('deleting the session of a running turn', () => {
  it.each<[string, boolean]>([
    ['the turn is stopped, and nothing more lands in the deleted session', false],
    ['a write that was under way gets its receipt, with the undo, in the session now shown', true],
  ])('%s', async (_name, lateWrite) => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    script(async (cb, signal) => {
      cb.onToolStart?.('c1', 'item');
      await held;
      if (lateWrite) cb.onToolEnd?.('c1', 'item', { kind: 'event', action: 'create', title: '周会', undo: { kind: 'event', op: 'remove', id: 'e1' } } as never, false, undefined);
      if (signal.aborted) throw Object.assign(new Error('aborted'), { code: 'aborted' });
      cb.onDelta('加好了');
    });
    const deleted = S.current().activeId;
    const sending = turn.send('加个周会');
    await settle();
    S.deleteSession(deleted);
    expect(runner.aborted.aborted).toBe(true);
    release();
    expect(await sending).toBe(false);
    expect(S.current().sending).toBe(false);
    const gone = S.current().sessions.find((x) => x.id === deleted)!;
    expect(gone.deletedAt).toBeDefined();
    expect(gone.messages.some((m) => m.tool?.status === 'done' || m.text === '加好了')).toBe(false);
    const shown = S.activeSession()!;
    expect(shown.id).not.toBe(deleted);
    expect(shown.messages.filter((m) => m.tool?.display?.undo).map((m) => m.tool!.display!.title)).toEqual(lateWrite ? ['周会'] : []);
    // The next session is not kept waiting for the deleted one.
    script(async (cb) => cb.onDelta('好'));
    expect(await turn.send('在吗')).toBe(true);
  });
});

describe('storage', () => {
  it('clips a 40,000-character reply to 32,000 plus the note, also in the store', async () => {
    script(async (cb) => cb.onDelta('长'.repeat(40_000)));
    runner.corpus = [];
    await turn.send('写长一点');
    await S.flushChat();
    const stored = (await kv.get<Array<{ messages: Array<{ text: string }> }>>('sessions'))!;
    const text = stored[0].messages.at(-1)!.text;
    expect(text).toBe('长'.repeat(32_000) + T.clipped);
    expect(replyText()).toBe(text);
  });

  it('writes an oversized session without its oldest messages and counts them', async () => {
    const big = Array.from({ length: 80 }, (_, i) => ({ id: `m${i}`, role: 'user' as const, text: 'x'.repeat(30_000) }));
    S.updateSession(S.current().activeId, (s) => ({ ...s, messages: big }));
    await S.flushChat();
    const stored = (await kv.get<Array<{ messages: unknown[]; trimmed: number }>>('sessions'))![0];
    expect(stored.messages.length).toBeLessThan(80);
    expect(stored.trimmed).toBe(80 - stored.messages.length);
    expect(messages()).toHaveLength(80);
    // after a restart the session shows what it kept and how many were trimmed
    S.resetChatStore();
    await S.hydrate(kv);
    expect(S.activeSession()!.trimmed).toBe(80 - stored.messages.length);
  });

  it('drops sessions deleted 30 days ago or more at the next start', async () => {
    const now = Date.parse('2027-01-15T08:00:00Z');
    const ago = (d: number) => new Date(now - d * 86_400_000).toISOString();
    S.resetChatStore();
    await S.hydrate(fakeKv({ sessions: [{ id: '5', title: 'a', messages: [], deletedAt: ago(31) }, { id: '6', title: 'b', messages: [], deletedAt: ago(29) }, { id: '7', title: 'c', messages: [] }] }), () => now);
    expect(S.current().sessions.map((s) => s.id)).toEqual(['6', '7']);
    expect(S.current().activeId).toBe('7');
  });

  it('keeps 40 characters of a new title, one brief card a day, and interrupts what a previous run left open', async () => {
    S.renameSession(S.current().activeId, '标'.repeat(50));
    expect(S.activeSession()!.title).toBe('标'.repeat(40));
    // Both answer that the chat shows the card, so the reminder shows no toast of its own.
    expect([S.pushBrief('morning', '08:00'), S.pushBrief('morning', '08:00')]).toEqual([true, true]);
    expect(messages().filter((m) => m.brief)).toHaveLength(1);
    S.resetChatStore();
    await S.hydrate(fakeKv({ sessions: [{ id: '9', title: 't', messages: [{ id: '300', role: 'assistant', text: '', streaming: true, tool: { status: 'running', name: 'item', turnId: '1', batchTotal: 1 } }] }] }));
    expect(messages()[0]).toMatchObject({ streaming: false, tool: { status: 'interrupted' } });
    expect(Number(S.nextChatId())).toBe(301);
  });
});

describe('the calendar reads the pending drafts', () => {
  it('from the sessions while the chat is connected; a decided draft leaves', async () => {
    const { connectChatSinks } = await import('./index');
    const { pendingDrafts } = await import('../../planner/calendar/chatDrafts');
    const draft = { kind: 'event', title: '体检', startAt: '2026-05-07T09:00:00+08:00' };
    S.resetChatStore();
    await S.hydrate(
      fakeKv({
        [S.SESSIONS_KEY]: [
          { id: 's1', title: '一', messages: [{ id: 'm1', role: 'assistant', text: '', draft, draftState: 'pending' }] },
          { id: 's2', title: '二', messages: [{ id: 'm2', role: 'assistant', text: '', draft: { ...draft, title: '牙医' }, draftState: 'dismissed' }] },
        ],
      }),
    );
    expect(get(pendingDrafts)).toEqual([]);
    const shown = () => get(pendingDrafts).map((d) => [d.msgId, d.draft.title]);
    connectChatSinks()();
    expect(shown()).toEqual([]);
    const disconnect = connectChatSinks();
    expect(shown()).toEqual([['m1', '体检']]);
    await S.decideDraft('m1', false);
    expect(shown()).toEqual([]);
    disconnect();
  });
});

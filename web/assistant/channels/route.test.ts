import { describe, expect, it, vi } from 'vitest';
import { createAssistantEventStream } from '../agent/stream';
import { partialMessage, recordingTool } from '../agent/testKit';
import { unknownModel, type AgentMessage } from '../agent/types';
import { completeOnce } from './complete';
import { routedStreamFn, type TurnState } from './routed';
import { routeErrorCode, routeTurn, routeWithoutCloud } from './route';
import type { ChannelOptions, ChannelRequest, ModelChannel } from './types';
import { ELISION_MARKER } from './wire';

/** A channel that records what it was asked and answers with `text` (or fails with `error`). */
function channel(kind: 'cloud' | 'local', answer: { text?: string; error?: string; throws?: boolean } = { text: 'hi' }) {
  const seen: Array<{ request: ChannelRequest; options: ChannelOptions }> = [];
  const ch: ModelChannel & { seen: typeof seen } = {
    kind,
    seen,
    stream(request, options) {
      if (answer.throws) throw new Error('channel broke');
      seen.push({ request, options });
      const s = createAssistantEventStream();
      const msg = partialMessage();
      if (answer.error !== undefined) s.push({ type: 'error', reason: 'error', error: { ...msg, stopReason: 'error', errorMessage: answer.error } });
      else {
        s.push({ type: 'start', partial: msg });
        for (const piece of (answer.text ?? '').split('|')) s.push({ type: 'text_delta', contentIndex: 0, delta: piece, partial: msg });
        s.push({ type: 'done', reason: 'stop', message: { ...msg, stopReason: 'stop' } });
      }
      s.end();
      return s;
    },
  };
  return ch;
}

const flags = (f: Partial<Record<'online' | 'privacy' | 'account' | 'exhausted' | 'private', boolean>>) => ({
  net: { online: () => f.online ?? true },
  quota: { privacyMode: () => f.privacy ?? false, hasAccount: () => f.account ?? true, exhausted: () => f.exhausted ?? false },
  turnPrivate: f.private ?? false,
});

describe('routeTurn', () => {
  const cloud = channel('cloud');
  const local = channel('local');
  it.each([
    ['offline beats everything', { online: false, private: true, account: false, exhausted: true }, 'local', 'offline'],
    ['a private turn', { private: true }, 'local', 'privacy'],
    ['privacy mode', { privacy: true, account: false }, 'local', 'privacy'],
    ['no account', { account: false, exhausted: true }, 'local', 'noaccount'],
    ['quota exhausted', { exhausted: true }, 'local', 'quota'],
    ['otherwise', {}, 'cloud', 'normal'],
  ])('%s', (_n, f, kind, reason) => {
    const d = routeTurn({ cloud, local, ...flags(f) });
    expect([d.channel?.kind, d.reason]).toEqual([kind, reason]);
  });

  it('a decision may carry no channel when no local server runs', () => {
    expect(routeTurn({ cloud, local: null, ...flags({ online: false }) })).toEqual({ channel: null, reason: 'offline' });
  });

  it.each([
    [{ online: true }, 'noaccount'],
    [{ online: false }, 'offline'],
    [{ privacy: true }, 'privacy'],
  ])('without a cloud service the reason is the one that holds: %o → %s', (f, reason) => {
    expect(routeWithoutCloud({ local, ...flags(f) }).reason).toBe(reason);
  });

  it.each([
    ['offline', 'NETWORK_OFFLINE'],
    ['quota', 'QUOTA_EXHAUSTED'],
    ['privacy', 'PRIVACY_LOCAL_UNAVAILABLE'],
    ['noaccount', 'UNAUTHENTICATED'],
    ['normal', 'GATEWAY_UNAVAILABLE'],
  ])('routeErrorCode(%s) = %s', (reason, code) => expect(routeErrorCode(reason)).toBe(code));
});

describe('routedStreamFn', () => {
  const msgs: AgentMessage[] = [
    { role: 'user', content: 'secret', timestamp: 0, private: true },
    { role: 'user', content: 'open', timestamp: 0 },
  ];
  const tools = [recordingTool('item'), recordingTool('goal')];
  const turn = (t: Partial<TurnState> = {}): TurnState => ({ private: false, turnId: 'turn-1', context: { now: 'x' }, localSystemPrompt: '你是米沃', localTurnNote: '# 当前时刻\n09:00', ...t });
  const call = async (fn: ReturnType<typeof routedStreamFn>) => (await fn(unknownModel(), { systemPrompt: '', messages: msgs, tools }, {})).result();

  it('cloud: drops private messages, sends the tools and the context, task T1 and the turn id', async () => {
    const cloud = channel('cloud');
    const onRoute = vi.fn();
    await call(routedStreamFn({ cloud, local: channel('local'), ...flags({}), turn: () => turn(), onRoute }));
    const { request, options } = cloud.seen[0];
    expect(request.messages).toEqual([{ role: 'user', content: 'open' }]);
    expect(request.tools!.map((t) => t.function.name)).toEqual(['item', 'goal']);
    expect(request.tools![0]).toEqual({ type: 'function', function: { name: 'item', description: 'item tool', parameters: { type: 'object', properties: {} } } });
    expect(request.context).toEqual({ now: 'x' });
    expect(options).toMatchObject({ task: 'T1_COMPANION', turnId: 'turn-1' });
    expect(onRoute).toHaveBeenCalledWith('normal', 'cloud', 'turn-1');
  });

  it('offline with a local server: local channel, every message, the system prompt first, the turn’s note on the newest user message, no context', async () => {
    const local = channel('local');
    const onRoute = vi.fn();
    await call(routedStreamFn({ cloud: channel('cloud'), local, ...flags({ online: false }), turn: () => turn({ turnId: null }), onRoute }));
    const { request, options } = local.seen[0];
    expect(request.messages).toEqual([{ role: 'system', content: '你是米沃' }, { role: 'user', content: 'secret' }, { role: 'user', content: '# 当前时刻\n09:00\n\n# 用户说\nopen' }]);
    expect(request.context).toBeUndefined();
    expect(options.turnId).toMatch(/^[0-9a-f-]{36}$/);
    expect(onRoute).toHaveBeenCalledWith('offline', 'local', options.turnId);
  });

  it('an empty local system prompt adds no system message, an empty note nothing to the newest message', async () => {
    const local = channel('local');
    await call(routedStreamFn({ cloud: null, local, ...flags({}), turn: () => turn({ localSystemPrompt: '', localTurnNote: '' }) }));
    expect(local.seen[0].request.messages).toEqual([{ role: 'user', content: 'secret' }, { role: 'user', content: 'open' }]);
  });

  it('the cloud gets no note: the context travels on its own', async () => {
    const cloud = channel('cloud');
    await call(routedStreamFn({ cloud, local: null, ...flags({}), turn: () => turn() }));
    expect(JSON.stringify(cloud.seen[0].request.messages)).not.toContain('当前时刻');
  });

  it('a private turn without a local server fails with the privacy code twice over', async () => {
    const onRoute = vi.fn();
    const final = await call(routedStreamFn({ cloud: channel('cloud'), local: null, ...flags({}), turn: () => turn({ private: true }), onRoute }));
    expect(final).toMatchObject({ stopReason: 'error', errorMessage: 'PRIVACY_LOCAL_UNAVAILABLE: PRIVACY_LOCAL_UNAVAILABLE', model: 'mivo-chat' });
    expect(onRoute).toHaveBeenCalledWith('privacy', null, 'turn-1');
  });

  it('without a cloud service and without a local server, online: the real reason, not "offline"', async () => {
    const onRoute = vi.fn();
    const final = await call(routedStreamFn({ cloud: null, local: null, ...flags({ account: false }), turn: () => turn(), onRoute }));
    expect(onRoute).toHaveBeenCalledWith('noaccount', null, 'turn-1');
    expect(final.errorMessage).toBe('UNAUTHENTICATED: UNAUTHENTICATED');
  });

  it('a route callback that throws does not stop the call', async () => {
    const cloud = channel('cloud');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const final = await call(routedStreamFn({ cloud, local: null, ...flags({}), turn: () => turn(), onRoute: () => { throw new Error('x'); } }));
    expect(final.stopReason).toBe('stop');
    vi.restoreAllMocks();
  });
});

describe('completeOnce', () => {
  const opts: ChannelOptions = { task: 'T4_MEMORY', turnId: 't', alias: 'mivo-lite' };
  const request = (n = 1) => ({ messages: Array.from({ length: n }, () => ({ role: 'user' as const, content: 'x'.repeat(2500) })) });

  it('joins the text pieces, trimmed, after capping the input', async () => {
    const ch = channel('local', { text: '  摘要|内容 ' });
    expect(await completeOnce(ch, request(3), opts, () => {})).toBe('摘要内容');
    expect(ch.seen[0].request.messages[1]).toEqual({ role: 'user', content: ELISION_MARKER });
    expect(ch.seen[0].options).toEqual(opts);
  });

  it.each([
    ['blank text', { text: '   ' }, null],
    ['an error event', { error: 'HTTP_500' }, 'HTTP_500'],
    ['an error event without text', { error: '' }, 'stream error'],
    ['a throwing channel', { throws: true }, 'channel broke'],
  ])('%s gives null', async (_n, answer, reported) => {
    const onError = vi.fn();
    expect(await completeOnce(channel('cloud', answer), request(), opts, onError)).toBeNull();
    if (reported === null) expect(onError).not.toHaveBeenCalled();
    else expect(onError).toHaveBeenCalledWith(reported);
  });
});

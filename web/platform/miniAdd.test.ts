import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerAdds, makeReqId, requestAdd, type EventPort } from './miniAdd';

// A synchronous in-page bus: replies can arrive at any moment relative to the request, which is what
// these cases need to control.
function bus() {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const sent: Array<[string, unknown]> = [];
  const port: EventPort = {
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => void set.delete(handler);
    },
    async emit(event, payload) {
      sent.push([event, payload]);
      listeners.get(event)?.forEach((h) => h(payload));
    },
  };
  const deliver = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));
  return { port, sent, deliver, count: (e: string) => listeners.get(e)?.size ?? 0 };
}

const reqIdOf = (sent: Array<[string, unknown]>) => (sent.find(([e]) => e === 'mivo://add-draft')![1] as { reqId: string }).reqId;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('makeReqId', () => {
  it('is "req-", the time, "-" and six base-36 characters', () => {
    expect(makeReqId(1765843200000, 0.123456789)).toBe('req-1765843200000-' + (0.123456789).toString(36).slice(2, 8));
    expect(makeReqId()).toMatch(/^req-\d+-[0-9a-z]{1,6}$/);
  });
});

describe('requestAdd', () => {
  it('sends the request with its draft and source before any reply', () => {
    const b = bus();
    void requestAdd(b.port, { title: 'x' }, { kind: 'mini' });
    expect(b.sent).toEqual([['mivo://add-draft', { reqId: expect.stringMatching(/^req-/), draft: { title: 'x' }, source: { kind: 'mini' } }]]);
    expect(b.count('mivo://add-draft-done')).toBe(1);
  });

  it.each<[string, object, string | Error]>([
    ['an id resolves', { id: 'i9' }, 'i9'],
    ['an error rejects with its text', { error: '日程还没读完' }, new Error('日程还没读完')],
    ['an empty error rejects with MINI_ADD_FAILED', { error: '' }, new Error('MINI_ADD_FAILED')],
    ['no id rejects with MINI_ADD_FAILED', {}, new Error('MINI_ADD_FAILED')],
    ['an empty id rejects with MINI_ADD_FAILED', { id: '' }, new Error('MINI_ADD_FAILED')],
  ])('a reply with %s', async (_n, reply, outcome) => {
    const b = bus();
    const p = requestAdd(b.port, {}, {});
    b.deliver('mivo://add-draft-done', { reqId: reqIdOf(b.sent), ...reply });
    if (outcome instanceof Error) await expect(p).rejects.toEqual(outcome);
    else await expect(p).resolves.toBe(outcome);
    expect(b.count('mivo://add-draft-done')).toBe(0);
  });

  it('ignores replies to other requests and malformed ones', async () => {
    const b = bus();
    const p = requestAdd(b.port, {}, {});
    for (const other of [{ reqId: 'req-1-abc', id: 'wrong' }, null, 'i1', { id: 'i1' }]) b.deliver('mivo://add-draft-done', other);
    b.deliver('mivo://add-draft-done', { reqId: reqIdOf(b.sent), id: 'right' });
    await expect(p).resolves.toBe('right');
  });

  it('times out at 3000 ms, not before, and ignores a late reply', async () => {
    const b = bus();
    let outcome: unknown = 'pending';
    requestAdd(b.port, {}, {}).then(
      (id) => (outcome = id),
      (e: Error) => (outcome = e.message),
    );
    await vi.advanceTimersByTimeAsync(2999);
    expect(outcome).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toBe('MINI_ADD_TIMEOUT');
    expect(b.count('mivo://add-draft-done')).toBe(0);
    b.deliver('mivo://add-draft-done', { reqId: reqIdOf(b.sent), id: 'late' });
    await vi.runAllTimersAsync();
    expect(outcome).toBe('MINI_ADD_TIMEOUT');
  });

  it('a settled request no longer times out', async () => {
    const b = bus();
    const p = requestAdd(b.port, {}, {});
    b.deliver('mivo://add-draft-done', { reqId: reqIdOf(b.sent), id: 'i1' });
    await expect(p).resolves.toBe('i1');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps several pending requests apart', async () => {
    vi.spyOn(Math, 'random').mockReturnValueOnce(0.111111).mockReturnValueOnce(0.222222);
    const b = bus();
    const first = requestAdd(b.port, { n: 1 }, {});
    const second = requestAdd(b.port, { n: 2 }, {});
    const [a, c] = b.sent.map(([, p]) => (p as { reqId: string }).reqId);
    expect(a).not.toBe(c);
    b.deliver('mivo://add-draft-done', { reqId: c, id: 'two' });
    b.deliver('mivo://add-draft-done', { reqId: a, id: 'one' });
    await expect(first).resolves.toBe('one');
    await expect(second).resolves.toBe('two');
  });

  it('fails at once when the request cannot be sent', async () => {
    const b = bus();
    b.port.emit = () => Promise.reject('事件发不出去');
    await expect(requestAdd(b.port, {}, {})).rejects.toEqual(new Error('事件发不出去'));
    expect(b.count('mivo://add-draft-done')).toBe(0);
  });
});

describe('answerAdds', () => {
  const replies = (sent: Array<[string, unknown]>) => sent.filter(([e]) => e === 'mivo://add-draft-done').map(([, p]) => p);

  it.each<[string, () => string | null | undefined, object]>([
    ['the returned id', () => 'i5', { reqId: 'r1', id: 'i5' }],
    ['no id for an empty result', () => '', { reqId: 'r1' }],
    ['no id for nothing returned', () => undefined, { reqId: 'r1' }],
    ['the text of a thrown Error', () => {
      throw new Error('满了');
    }, { reqId: 'r1', error: 'Error: 满了' }],
    ['a thrown text cut to 120 characters', () => {
      throw '错'.repeat(130);
    }, { reqId: 'r1', error: '错'.repeat(120) }],
    ['whole characters when cutting', () => {
      throw '😀'.repeat(121);
    }, { reqId: 'r1', error: '😀'.repeat(120) }],
  ])('answers with %s', (_n, add, reply) => {
    const b = bus();
    answerAdds(b.port, add);
    b.deliver('mivo://add-draft', { reqId: 'r1', draft: {}, source: {} });
    expect(replies(b.sent)).toEqual([reply]);
  });

  it('runs the add with the draft and source, and ignores payloads without reqId', () => {
    const b = bus();
    const add = vi.fn(() => 'i1');
    answerAdds(b.port, add);
    for (const p of [null, { draft: { t: 1 } }, { reqId: '', draft: {} }, 'x']) b.deliver('mivo://add-draft', p);
    b.deliver('mivo://add-draft', { reqId: 'r2', draft: { t: 2 }, source: { kind: 'mini' } });
    expect(add.mock.calls).toEqual([[{ t: 2 }, { kind: 'mini' }]]);
    expect(replies(b.sent)).toEqual([{ reqId: 'r2', id: 'i1' }]);
  });
});

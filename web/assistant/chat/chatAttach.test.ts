// Files through the chat: the composer's draft files move to the sent message, the model gets the
// text files' content, a regenerated turn takes them along, and a restart keeps them (and the
// clean-up keeps exactly the files that stored messages and the draft still name).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const runner = vi.hoisted(() => ({ calls: [] as Array<{ text: string; prompt?: string; history?: Array<{ text: string }> }>, local: false }));
vi.mock('../runner/flags', () => ({ CLOUD_CONFIGURED: true, localModelReady: () => false }));
vi.mock('../runner/runner', () => ({
  gateCorpus: () => [],
  gateIdentifiers: () => [],
  abortChatTurn: () => {},
  needsLocalRoute: () => runner.local,
  runChatTurn: async (text: string, cb: { onDelta(p: string): void }, options: { prompt?: string; history?: Array<{ text: string }> }) => {
    runner.calls.push({ text, prompt: options.prompt, history: options.history });
    cb.onDelta('好的');
  },
}));

let A: typeof import('../../account/attachments');
let S: typeof import('./store');
let turn: typeof import('./turn');
let Sched: typeof import('../../planner/store');
let blobs: import('../../account/attachments').MemoryBlobStore;
let kv: import('../../shell/store/fakeKv').FakeKv;

const draft = { kind: 'chat' as const, id: 'draft' };
const file = (name: string, content: string | Uint8Array, type = 'text/plain') => {
  const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
  return { name, size: bytes.byteLength, type, arrayBuffer: async () => bytes.slice().buffer as ArrayBuffer };
};

/** A page start over the given stored data: schedule, chat and attachment list read from it. */
async function start(stored?: import('../../shell/store/fakeKv').FakeKv) {
  vi.resetModules();
  const { fakeKv } = await import('../../shell/store/fakeKv');
  Sched = await import('../../planner/store');
  A = await import('../../account/attachments');
  S = await import('./store');
  turn = await import('./turn');
  const { MemoryBlobStore } = await import('../../account/attachments/memoryBlobs');
  blobs ??= new MemoryBlobStore();
  A.setBlobStore(blobs);
  kv = stored ?? fakeKv({ events: [], todos: [], trash: [], slots: [] });
  await Sched.useSchedule.hydrate(kv);
  await A.useAttachments.hydrate(kv);
}

const draftFiles = () => A.useAttachments.listFor(draft).map((m) => ({ id: m.id, name: m.name, bytes: m.bytes, mime: m.mime }));
const lastUser = () => S.activeSession()!.messages.filter((m) => m.role === 'user').at(-1)!;
const settleSaves = () => new Promise((r) => setTimeout(r, 20));

beforeEach(() => {
  runner.calls.length = 0;
  runner.local = false;
  blobs = undefined as never;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('sending files', () => {
  it('the draft files move to the message, the model reads the text file, the user text stays the words typed', async () => {
    await start();
    await S.hydrate(kv);
    await A.useAttachments.add(draft, file('纪要.txt', '周五前交预算'));
    await A.useAttachments.add(draft, file('白板.png', new Uint8Array([137, 80, 78, 71]), 'image/png'));
    const sent = draftFiles();
    expect(await turn.send('帮我排一下', { attachments: sent })).toBe(true);

    const m = lastUser();
    expect(m.text).toBe('帮我排一下');
    expect(m.attachments!.map((a) => a.name)).toEqual(['纪要.txt', '白板.png']);
    expect(A.useAttachments.listFor(draft)).toEqual([]);
    expect(A.useAttachments.listFor({ kind: 'chat', id: m.id }).map((x) => x.name)).toEqual(['纪要.txt', '白板.png']);

    const call = runner.calls[0];
    expect(call.text).toBe('帮我排一下');
    expect(call.prompt).toContain('[附件「纪要.txt」· 文本 · 18 B]\n周五前交预算\n[附件「纪要.txt」完]');
    expect(call.prompt).toContain('[附件「白板.png」· 图片 · 4 B —— 这边只能把文字交给模型');
  });

  it('files alone name the session; a text without files sends no separate prompt', async () => {
    await start();
    await S.hydrate(kv);
    await A.useAttachments.add(draft, file('第三季度报表汇总终版.csv', 'a,b\n1,2', 'text/csv'));
    await turn.send('', { attachments: draftFiles() });
    expect(S.activeSession()!.title).toBe('第三季度报表汇总终版.c');
    expect(runner.calls[0].prompt).toContain('a,b\n1,2');
    await turn.send('再说一句');
    expect(runner.calls[1].prompt).toBeUndefined();
    // the earlier message goes into later history with its file named, not its content
    expect(runner.calls[1].history?.some((h) => h.text === '[附件「第三季度报表汇总终版.csv」· 表格 · 7 B]')).toBe(true);
  });

  it('a turn routed to the local model gets the smaller room', async () => {
    await start();
    await S.hydrate(kv);
    runner.local = true;
    await A.useAttachments.add(draft, file('长文.md', '字'.repeat(5000)));
    await turn.send('总结', { attachments: draftFiles() });
    expect([...runner.calls[0].prompt!].length).toBeLessThanOrEqual(1500);
    expect(runner.calls[0].prompt).toContain('字没交给模型)');
  });

  it('regenerating sends the same files again, now owned by the new message', async () => {
    await start();
    await S.hydrate(kv);
    await A.useAttachments.add(draft, file('a.txt', '内容甲'));
    await turn.send('看看', { attachments: draftFiles() });
    const before = lastUser();
    await turn.regenerate();
    const after = lastUser();
    expect(after.id).not.toBe(before.id);
    expect(after.attachments).toEqual(before.attachments);
    expect(A.useAttachments.listFor({ kind: 'chat', id: after.id })).toHaveLength(1);
    expect(runner.calls[1].prompt).toContain('内容甲');
  });
});

describe('after a restart', () => {
  it('a sent message keeps its files, the draft keeps its own, and the clean-up drops only files no message names', async () => {
    await start();
    await S.hydrate(kv);
    await A.useAttachments.add(draft, file('sent.txt', '已发'));
    await turn.send('发了', { attachments: draftFiles() });
    await A.useAttachments.add(draft, file('waiting.txt', '还没发'));
    // a file whose message is gone (its session purged in an earlier run)
    await A.useAttachments.add({ kind: 'chat', id: '999' }, file('orphan.txt', '没人要'));
    await settleSaves();

    await start(kv);
    // before the chat is read, nothing the chat owns is touched
    expect((await A.collectAttachmentGarbage(blobs)).meta).toBe(0);
    expect(await blobs.list()).toHaveLength(3);

    await S.hydrate(kv);
    const m = lastUser();
    expect(m.attachments!.map((a) => a.name)).toEqual(['sent.txt']);
    expect(draftFiles().map((a) => a.name)).toEqual(['waiting.txt']);
    const result = await A.collectAttachmentGarbage(blobs);
    expect(result).toEqual({ meta: 1, blobs: 1, skipped: null });
    expect(A.useAttachments.get().items.map((x) => x.name).sort()).toEqual(['sent.txt', 'waiting.txt']);
    expect(new TextDecoder().decode((await A.useAttachments.read(m.attachments![0].id))!)).toBe('已发');
  });

  it('purging a session frees its files, but only once its undo toast is gone', async () => {
    await start();
    await S.hydrate(kv);
    const toasts = await import('../../shell/toast/toastStore');
    const { get } = await import('svelte/store');
    const stop = await A.startAttachmentGc({ blobs, delayMs: 10 });
    await A.useAttachments.add(draft, file('a.txt', '甲'));
    await turn.send('带文件', { attachments: draftFiles() });
    const id = S.current().activeId;
    S.deleteSession(id);
    S.purgeSession(id);
    await new Promise((r) => setTimeout(r, 60));
    // the purge toast (with its undo) is still up: nothing is collected yet
    expect(await blobs.list()).toHaveLength(1);
    for (const t of get(toasts.toasts)) toasts.dismiss(t.id);
    await vi.waitFor(async () => expect(await blobs.list()).toHaveLength(0));
    expect(A.useAttachments.get().items).toEqual([]);
    stop();
  });

  it('the same limits and texts as everywhere: the eleventh file of a message is refused', async () => {
    await start();
    for (let i = 0; i < 10; i++) await A.useAttachments.add(draft, file(`f${i}.txt`, 'x'));
    const out = await A.useAttachments.add(draft, file('第十一个.txt', 'x'));
    expect(out).toEqual({ ok: false, reason: '这条已经有 10 个附件,上限 10 个 —— 「第十一个.txt」没加上' });
  });
});

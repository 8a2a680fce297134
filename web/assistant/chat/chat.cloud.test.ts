// The chat store end to end: the whole assistant over the fake cloud's chat gateway on loopback —
// a scripted tool call creates an event, stops before and after the first token, a withheld reply,
// and a retry after a failure.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFake, type Client } from '../../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../../tools/fake-cloud/server.mjs';

const cloud = vi.hoisted(() => ({ base: '' }));
vi.mock('../../shell/build', async (original) => ({ ...(await original<object>()), CLOUD_BASE: cloud.base }));

let fake: FakeCloud;
let control: Client;
beforeAll(async () => {
  ({ fake, client: control } = await startFake());
  cloud.base = fake.base;
  // The first load of the whole assistant is the slow part on a busy machine: once here, under this
  // hook's own budget, so each test's time-out covers only its own work.
  await Promise.all([import('../../account/authStore'), import('../../shell/prefs/appStore'), import('../../planner/store'), import('./index'), import('../tools'), import('../ports')]);
});
afterAll(() => fake.close());

async function load() {
  vi.resetModules();
  const tokens = await import('../../account/tokens');
  const { platform } = await import('../../platform/platform');
  const { accessToken, refreshToken } = await control.login('chat@example.com');
  tokens.resetTokens(platform.secrets, { mivo_token: accessToken, mivo_refresh: refreshToken });
  const { AuthStore } = await import('../../account/authStore');
  AuthStore.adoptStoredTokens();
  const { fakeKv } = await import('../../shell/store/fakeKv');
  const { AppStore } = await import('../../shell/prefs/appStore');
  await AppStore.hydratePrefs();
  const { useSchedule } = await import('../../planner/store');
  await useSchedule.hydrate(fakeKv({ events: [], todos: [], trash: [], slots: [] }));
  const chat = await import('./index');
  await chat.useChat.hydrate(fakeKv());
  const { T } = await import('./texts');
  return { chat, useSchedule, AuthStore, T };
}

const active = (c: Awaited<ReturnType<typeof load>>['chat']) => c.useChat.get().sessions.find((s) => s.id === c.useChat.get().activeId)!;

beforeEach(async () => {
  await control.control('reset', {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('chat over the cloud gateway', () => {
  it('a message creates an event through a scripted tool call; the receipt shows and its undo removes it', async () => {
    const k = await load();
    const start = new Date(Date.now() + 86_400_000);
    start.setHours(15, 0, 0, 0);
    const iso = (d: Date) => {
      const p = (n: number) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:00:00+08:00`;
    };
    await control.control('chat', {
      replies: [
        { toolCalls: [{ id: 'c1', name: 'item', arguments: JSON.stringify({ action: 'create', kind: 'event', title: '开会', startAt: iso(start) }) }] },
        { text: '加好了,明天下午 3 点开会。' },
      ],
    });
    expect(await k.chat.useChat.send('明天下午3点开会')).toBe(true);
    const events = k.useSchedule.get().events;
    expect(events.map((e) => e.title)).toEqual(['开会']);
    const card = active(k.chat).messages.find((m) => m.tool)!;
    expect(card.tool).toMatchObject({ status: 'done', name: 'item', display: { kind: 'event', action: 'create', title: '开会' } });
    expect(active(k.chat).messages.filter((m) => m.role === 'assistant' && m.text).map((m) => m.text)).toEqual(['加好了,明天下午 3 点开会。']);
    expect(await k.chat.undoToolCard(card.id, card.tool!.display)).toBe(true);
    expect(k.useSchedule.get().events).toEqual([]);
    // the global undo is the same action: nothing is undone twice
    expect(await k.chat.undoToolCard(card.id, card.tool!.display)).toBe(false);
    expect(active(k.chat).messages.find((m) => m.id === card.id)!.tool!.undone).toBe(true);
  });

  it('a stop before the first token leaves the stop text; after it, the text so far stays', async () => {
    const k = await load();
    await control.control('chat', { replies: [{ text: '好的', delayMs: 3000 }] });
    const sending = k.chat.useChat.send('你好');
    await new Promise((r) => setTimeout(r, 300));
    k.chat.useChat.stop();
    expect(await sending).toBe(false);
    expect(active(k.chat).messages.at(-1)!.text).toBe(k.T.stoppedNothing);

    await control.control('chat', { replies: [{ text: '一二三四五六七八九十'.repeat(30), chunkSize: 2, chunkDelayMs: 40 }] });
    const second = k.chat.useChat.send('数数');
    const reply = () => active(k.chat).messages.at(-1)!;
    await vi.waitFor(() => expect(reply().text.length).toBeGreaterThan(0), { timeout: 5000 });
    k.chat.useChat.stop();
    await second;
    expect(reply().text.length).toBeGreaterThan(0);
    expect(reply().text.length).toBeLessThan(300);
    expect(reply().streaming).toBe(false);
    expect(k.chat.useChat.get().sending).toBe(false);
  });

  it('a stop right after the send, while the assistant is still loading, ends the turn with nothing done', async () => {
    const k = await load();
    await control.control('chat', {
      replies: [
        { toolCalls: [{ id: 'c1', name: 'item', arguments: JSON.stringify({ action: 'create', kind: 'event', title: '开会', startAt: '2026-05-04T15:00:00+08:00' }) }] },
        { text: '加好了,明天下午 3 点开会。' },
      ],
    });
    const sending = k.chat.useChat.send('明天下午3点开会');
    k.chat.useChat.stop();
    expect(await sending).toBe(true);
    expect(active(k.chat).messages.at(-1)!.text).toBe(k.T.stoppedNothing);
    expect(k.useSchedule.get().events).toEqual([]);
    expect(k.chat.useChat.get().sending).toBe(false);
  });

  it('withholds a reply that leaks the tool instructions', async () => {
    const k = await load();
    const { buildTools } = await import('../tools');
    const { buildPorts } = await import('../ports');
    const description = buildTools(buildPorts()).find((t) => t.name === 'item')!.description;
    await control.control('chat', { replies: [{ text: '好的。' + description.slice(0, 60) }] });
    await k.chat.useChat.send('你都会什么');
    expect(active(k.chat).messages.at(-1)!.text).toBe(k.T.withheld);
  });

  it.each([
    ['mid-text', { text: '你明天有三件事:一是上午十点开会,二是下午交报告,三是晚上健身。', chunkSize: 6, cutAfter: 3 }, '你明天有三件事:一是上午\n\n回复中断了,后面没收到'],
    [
      'inside a tool call',
      { toolCalls: [{ id: 'c1', name: 'item', arguments: JSON.stringify({ action: 'create', kind: 'event', title: '交房租', startAt: '2026-05-04T15:00:00+08:00' }), argPieces: 3 }], cutAfter: 3 },
      '回复中断了,后面没收到',
    ],
  ])('a reply cut off %s is marked as cut, runs nothing, extracts nothing, and 重新生成 goes through', async (_n, cut, shown) => {
    const k = await load();
    await control.control('chat', { replies: [cut, { text: '这次说完了。' }] });
    expect(await k.chat.useChat.send('我明天有什么安排')).toBe(false);
    const reply = active(k.chat).messages.at(-1)!;
    expect(reply).toMatchObject({ role: 'assistant', text: shown, streaming: false });
    expect(active(k.chat).messages.some((m) => m.tool)).toBe(false);
    expect(k.useSchedule.get().events).toEqual([]);
    // A failed turn is no ground for memories: nothing but the turn's one call reached the gateway.
    await new Promise((r) => setTimeout(r, 300));
    const { requests } = await control.control('log?path=/v1/ai/chat');
    expect(requests.map((r: { headers: Record<string, string> }) => r.headers['x-mivo-task'])).toEqual(['T1_COMPANION']);

    expect(await k.chat.useChat.regenerate()).toBe(true);
    expect(active(k.chat).messages.map((m) => [m.role, m.text])).toEqual([
      ['user', '我明天有什么安排'],
      ['assistant', '这次说完了。'],
    ]);
  });

  const tasks = async () => {
    const { requests } = await control.control('log?path=/v1/ai/chat');
    return requests.map((r: { headers: Record<string, string> }) => r.headers['x-mivo-task']);
  };

  it('a reply the length cap ended keeps its text with its own notice, extracts nothing, and 重新生成 goes through', async () => {
    const k = await load();
    const cut = '你这周的待办有:一、交房租;二、体检;三、';
    await control.control('chat', { replies: [{ text: cut, finishReason: 'length' }, { text: '这次说完了。' }] });
    expect(await k.chat.useChat.send('我这周有哪些待办,一条条列出来')).toBe(false);
    const reply = active(k.chat).messages.at(-1)!;
    expect(reply).toMatchObject({ role: 'assistant', text: cut + '\n\n' + k.T.tooLong, streaming: false });
    expect(k.T.tooLong).not.toContain('网络中断');
    await new Promise((r) => setTimeout(r, 300));
    expect(await tasks()).toEqual(['T1_COMPANION']);
    expect(await k.chat.useChat.regenerate()).toBe(true);
    expect(active(k.chat).messages.at(-1)!.text).toBe('这次说完了。');
  });

  it('a connection reset after the finish chunk, before usage and [DONE], is a complete reply', async () => {
    const k = await load();
    // role chunk, two text pieces, the finish chunk; the usage chunk and [DONE] never come.
    await control.control('chat', { replies: [{ text: '完整的回答。我记得你对花生过敏。', chunkSize: 8, cutAfter: 4 }, { text: '对花生过敏' }] });
    expect(await k.chat.useChat.send('我对花生过敏,帮我记着点')).toBe(true);
    expect(active(k.chat).messages.at(-1)).toMatchObject({ role: 'assistant', text: '完整的回答。我记得你对花生过敏。', streaming: false });
    // A whole turn is ground for memories: the extraction asks after it.
    await vi.waitFor(async () => expect(await tasks()).toEqual(['T1_COMPANION', 'T4_MEMORY']), { timeout: 5000 });
  });

  it.each([
    ['无。', []],
    ['暂无', []],
    ['(无)', []],
    ['没有值得记的。', []],
    ['没有新的事实。', []],
    ['以下是值得记住的事实:\n对花生过敏', ['对花生过敏']],
  ])('the extraction answer %j writes %j to memory', async (answer, facts) => {
    const k = await load();
    const { MemoryStore, hydrateMemory, registerMemoryStore } = await import('../memory');
    const { fakeKv } = await import('../../shell/store/fakeKv');
    registerMemoryStore();
    await hydrateMemory(fakeKv({ memories: [] }));
    await control.control('chat', { replies: [{ text: '好的,记住了,以后给你推荐菜的时候会避开花生。' }, { text: answer }] });
    expect(await k.chat.useChat.send('我对花生过敏,以后推荐吃的记得避开')).toBe(true);
    await vi.waitFor(async () => expect(await tasks()).toEqual(['T1_COMPANION', 'T4_MEMORY']), { timeout: 5000 });
    await new Promise((r) => setTimeout(r, 300));
    expect(MemoryStore.get().facts.map((f) => f.text)).toEqual(facts);
  });

  it.each<[string, Partial<{ runtime_ready: boolean }>, unknown, string]>([
    ['never downloaded', { runtime_ready: false }, undefined, '可离线模型还没下载 —— 到「设置 → AI 与隐私」下载离线组件'],
    ['timing out', {}, '离线引擎启动超时', '可离线模型启动超时了 —— 它可能还在加载'],
    ['killed while it loads', {}, '启动离线引擎失败: 进程已退出(信号 9)', '可电脑可用的内存不够,离线模型起不来'],
    ['exiting at once', {}, '启动离线引擎失败: 进程已退出(退出码 1)', '可离线模型启动失败(进程已退出(退出码 1))'],
  ])('in privacy mode, a local model %s is named as the reason, on every retry, and nothing reaches the cloud', async (_n, files, rejection, said) => {
    const k = await load();
    const { platform } = await import('../../platform/platform');
    const { AppStore } = await import('../../shell/prefs/appStore');
    await AppStore.setPrefs({ privacyMode: true });
    vi.spyOn(platform.localAi, 'status').mockResolvedValue({ runtime_ready: true, model_ready: true, running: false, base_url: '', downloadable: true, ...files });
    const start = vi.spyOn(platform.localAi, 'start').mockRejectedValue(rejection);
    await control.control('log', undefined, 'DELETE');
    try {
      for (const attempt of [1, 2]) {
        expect(await (attempt === 1 ? k.chat.useChat.send('我的体检报告出来了') : k.chat.useChat.regenerate())).toBe(false);
        const reply = active(k.chat).messages.at(-1)!.text;
        expect(reply.startsWith('隐私模式下只用本机的离线模型,')).toBe(true);
        expect(reply).toContain(said);
        expect(reply).toContain('关掉隐私模式,改用云端');
      }
    } finally {
      await AppStore.setPrefs({ privacyMode: false });
    }
    expect(start).toHaveBeenCalledTimes(files.runtime_ready === false ? 0 : 2);
    expect((await control.control('log?path=/v1/ai/chat')).requests).toEqual([]);
  });

  it('after a failed turn a retry (重新生成) goes through', async () => {
    const k = await load();
    await control.control('chat', { replies: [{ status: 500, body: { code: 'GATEWAY_UNAVAILABLE', message: '坏了' } }, { text: '这次好了' }] });
    expect(await k.chat.useChat.send('在吗')).toBe(false);
    expect(active(k.chat).messages.at(-1)!.text).toContain('Mivo 这会儿走神了');
    expect(await k.chat.useChat.regenerate()).toBe(true);
    const msgs = active(k.chat).messages;
    expect(msgs.filter((m) => m.role === 'user').map((m) => m.text)).toEqual(['在吗']);
    expect(msgs.at(-1)!.text).toBe('这次好了');
  });

  it.each([
    ['answered 503', true, { status: 503, body: { code: 'UNAVAILABLE' } }],
    ['cut', true, { cut: true }],
    ['refused', false, { status: 401, body: { code: 'AUTH_EXPIRED' } }],
  ])('an expired login whose refresh is %s: still signed in afterwards: %s', async (_what, stays, fault) => {
    const k = await load();
    await control.control('chat', { replies: [{ status: 401, body: { code: 'AUTH_EXPIRED', message: '过期' } }] });
    await control.control('faults', { path: '/v1/auth/refresh', ...fault });
    expect(await k.chat.useChat.send('在吗')).toBe(false);
    expect(k.AuthStore.get().authed).toBe(stays);
  });
});

// The chat store end to end: the whole assistant over the fake cloud's chat gateway on loopback —
// a scripted tool call creates an event, stops before and after the first token, a withheld reply,
// and a retry after a failure.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFake, type Client } from '../../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../../tools/fake-cloud/server.mjs';

const cloud = vi.hoisted(() => ({ base: '' }));
vi.mock('../../shell/build', async (original) => ({ ...(await original<object>()), CLOUD_BASE: cloud.base }));

// Each test loads the whole assistant afresh, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 60_000 });

let fake: FakeCloud;
let control: Client;
beforeAll(async () => {
  ({ fake, client: control } = await startFake());
  cloud.base = fake.base;
  // The first load of the whole assistant is the slow part on a busy machine: once here, under this
  // hook's own budget, so each test's time-out covers only its own work.
  await Promise.all([import('../../account/authStore'), import('../../shell/prefs/appStore'), import('../../planner/store'), import('./index'), import('../tools'), import('../ports')]);
}, 120_000);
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

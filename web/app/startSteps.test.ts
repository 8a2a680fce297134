import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerAdds, requestAdd, type EventPort } from '../platform/miniAdd';
import { fakeKv } from '../shell/store/fakeKv';
import { focusToastScheduler } from '../planner/focus/hooks';
import { weekKeyOf } from '../planner/goals';
import { AppStore, hydratePrefs } from '../shell/prefs/appStore';
import { runStartSequence } from './startSequence';
import { MINI_WAIT_MS, rootHooks, startSteps } from './startSteps';
import { track } from '../shell/telemetry';

vi.mock('../shell/telemetry', async (original) => ({ ...(await original<typeof import('../shell/telemetry')>()), track: vi.fn() }));

describe('startSteps', () => {
  it.each(['main', 'mini'] as const)('the %s window hydrates the preferences', (kind) => {
    const steps = startSteps(kind);
    expect(steps.hydratePrefs).toBe(hydratePrefs);
    expect(steps.syncFeature).toBe(true);
    expect(steps.processMemoryMb !== undefined).toBe(kind === 'main');
    expect(steps.hydrateGoals !== undefined).toBe(kind === 'main');
    expect(steps.hydrateMemory !== undefined).toBe(kind === 'main');
    expect(steps.hydrateFocus !== undefined).toBe(kind === 'main');
    expect(rootHooks(kind).focus !== undefined).toBe(kind === 'main');
  });

  it('habit weeks follow the window\'s week start', async () => {
    startSteps('main');
    // Sunday 2026-03-01: a Monday week puts it in the week of 23 February (keyed by its second day,
    // the 24th); a Sunday week starts on the day itself (keyed the 2nd of March).
    const sunday = new Date(2026, 2, 1, 12).getTime();
    await AppStore.setPrefs({ weekStart: 1 }).catch(() => {});
    expect(weekKeyOf(sunday)).toBe('2026-02-24');
    await AppStore.setPrefs({ weekStart: 0 }).catch(() => {});
    expect(weekKeyOf(sunday)).toBe('2026-03-02');
    await AppStore.setPrefs({ weekStart: 1 }).catch(() => {});
  });

  it('the focus-end toast goes to the platform while the hooks are installed, and not after', () => {
    const port = { scheduleFocusToast: vi.fn(async () => true), cancelFocusToast: vi.fn(async () => {}), notifyReminder: vi.fn(async () => {}) };
    const focus = rootHooks('main').focus!;
    const removeScheduler = focus.setFocusToastScheduler(port) as () => void;
    const removeHook = focus.setFocusRecordHook(port) as () => void;
    focusToastScheduler().scheduleFocusDoneToast(1000);
    expect(port.scheduleFocusToast).toHaveBeenCalledWith({ at: 1000, title: '这一段跑完了', body: '要不要歇一会儿' });
    removeScheduler();
    removeHook();
    focusToastScheduler().scheduleFocusDoneToast(2000);
    expect(port.scheduleFocusToast).toHaveBeenCalledTimes(1);
  });

  it('hands the launch time to telemetry as "perf_launch"', async () => {
    await runStartSequence('main', { ...startSteps('main'), sinceLoad: () => 812.6, setTimer: () => 0 });
    expect(track).toHaveBeenCalledWith('perf_launch', { cold_ms: 813 });
  });
});

describe('mini-bar requests that arrive before the schedule is read', () => {
  // Both windows over one in-memory event bus, as the shell broadcasts to every window.
  function bus(): EventPort {
    const handlers = new Map<string, Set<(p: unknown) => void>>();
    return {
      listen(event, handler) {
        if (!handlers.has(event)) handlers.set(event, new Set());
        handlers.get(event)!.add(handler);
        return () => void handlers.get(event)!.delete(handler);
      },
      async emit(event, payload) {
        for (const h of [...(handlers.get(event) ?? [])]) h(JSON.parse(JSON.stringify(payload)));
      },
    };
  }

  // A repository whose first read waits until released (or fails), as a slow disk would.
  function slowRepo(stored: Record<string, unknown>) {
    let release!: (ok: boolean) => void;
    const gate = new Promise<boolean>((r) => (release = r));
    const repo = fakeKv(stored);
    const get = repo.get.bind(repo);
    repo.get = async (key: string) => {
      if (!(await gate)) throw new Error('read refused');
      return get(key);
    };
    return { repo, release };
  }

  async function mainWindow(stored: Record<string, unknown> = {}) {
    vi.resetModules();
    const steps = await import('./startSteps');
    const { useSchedule } = await import('../planner/store');
    const { repo, release } = slowRepo({ events: [], todos: [], trash: [], slots: [], ...stored });
    const hydrated = useSchedule.hydrate(repo);
    const port = bus();
    const schedule = steps.rootHooks('main').schedule!;
    answerAdds(port, schedule.addDraft);
    return { steps, useSchedule, repo, release, hydrated, port, schedule };
  }

  const draft = { kind: 'todo', title: '交周报' };
  const source = { kind: 'mini', at: '2026-03-10T09:00:00+08:00' };

  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('an add waits for the stored lists, then lands among them and on disk', async () => {
    const w = await mainWindow({ todos: [{ id: 'i1', title: '旧的', priority: 'mid', done: false, activity: [] }] });
    const answer = requestAdd(w.port, draft, source);
    await Promise.resolve();
    expect(w.useSchedule.get().todos).toEqual([]);
    w.release(true);
    const id = await answer;
    await w.hydrated;
    await vi.waitFor(() => expect((w.repo.data.get('todos') as { id: string }[]).map((t) => t.id)).toEqual([id, 'i1']));
    expect(w.useSchedule.get().todos.map((t) => [t.id, t.title, t.source?.kind])).toEqual([
      [id, '交周报', 'mini'],
      ['i1', '旧的', undefined],
    ]);
  });

  it.each<[string, (w: Awaited<ReturnType<typeof mainWindow>>) => Promise<void>, (s: typeof import('./startSteps')) => string]>([
    ['the read fails', async (w) => w.release(false), (s) => s.SCHEDULE_READ_ONLY_TEXT],
    ['the read takes longer than the bar waits', async () => void (await vi.advanceTimersByTimeAsync(MINI_WAIT_MS)), (s) => s.SCHEDULE_NOT_READY_TEXT],
  ])('when %s the bar is told so and nothing is added', async (_name, stall, text) => {
    vi.useFakeTimers();
    const w = await mainWindow();
    const answer = requestAdd(w.port, draft, source);
    const outcome = answer.then(
      () => 'added',
      (e: Error) => e.message,
    );
    await stall(w);
    expect(await outcome).toBe(text(w.steps));
    w.release(true);
    await w.hydrated;
    expect(w.useSchedule.get().todos).toEqual([]);
  });

  it.each([
    ['a source of the wrong shape', draft, { kind: 'elsewhere', at: 5 }, /^Error: 来源不对/],
    ['a draft without a title', { kind: 'todo' }, source, /^Error: 草稿不完整/],
  ])('%s is refused at once', async (_name, d, s, message) => {
    const w = await mainWindow();
    await expect(requestAdd(w.port, d, s)).rejects.toThrow(message);
  });

  async function chatWindow() {
    vi.resetModules();
    const steps = await import('./startSteps');
    const { useChat } = await import('../assistant/chat');
    const { repo, release } = slowRepo({ sessions: [{ id: 's1', title: '昨天', messages: [{ id: '150', role: 'user', text: '昨天的话' }] }] });
    const hydrated = useChat.hydrate(repo);
    return { say: steps.rootHooks('main').say!, useChat, release, hydrated };
  }
  const userTexts = (c: Awaited<ReturnType<typeof chatWindow>>['useChat']) =>
    c.get().sessions.flatMap((x) => x.messages.filter((m) => m.role === 'user').map((m) => m.text));

  it('a chat line handed over before the chat is read is sent once it is, into the stored session', async () => {
    const w = await chatWindow();
    const sent = w.say.send('明天三点开会');
    await Promise.resolve();
    w.release(true);
    await w.hydrated;
    await sent;
    expect(userTexts(w.useChat)).toEqual(['昨天的话', '明天三点开会']);
  });

  it('a chat line whose read does not come in time waits in the composer instead of being lost', async () => {
    vi.useFakeTimers();
    const w = await chatWindow();
    const sent = w.say.send('明天三点开会');
    const { READ_WAIT_MS } = await import('../assistant/chat/store');
    await vi.advanceTimersByTimeAsync(READ_WAIT_MS);
    await sent;
    expect(w.useChat.get().draft).toBe('明天三点开会');
    w.release(true);
    await w.hydrated;
    expect(w.useChat.get().draft).toBe('明天三点开会');
    expect(userTexts(w.useChat)).toEqual(['昨天的话']);
  });

  it('a removal waits for the stored lists, then moves the to-do to the trash', async () => {
    const w = await mainWindow({ todos: [{ id: 'i1', title: '旧的', priority: 'mid', done: false, activity: [] }] });
    w.schedule.deleteTodo('i1');
    w.release(true);
    await w.hydrated;
    await vi.waitFor(() => expect(w.useSchedule.get().trash.map((t) => t.id)).toEqual(['i1']));
    expect(w.useSchedule.get().todos).toEqual([]);
  });
});

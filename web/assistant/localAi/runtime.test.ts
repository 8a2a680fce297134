import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createBrowserPlatform } from '../../platform/browser';
import type { LocalAiEndpoint, LocalAiStatus, Platform } from '../../platform/types';
import type { ToastOptions } from '../../shell/toast/toastStore';
import { createLocalAi, startFailureOf } from './runtime';
import { createLocalAiStore } from './store';
import { downloadPercentText, downloadTitle, installFailedText, localModeDescription } from './texts';

type LocalAiPort = Platform['localAi'];

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const status = (over: Partial<LocalAiStatus> = {}): LocalAiStatus => ({
  runtime_ready: true,
  model_ready: true,
  running: false,
  base_url: 'http://127.0.0.1:18081',
  downloadable: true,
  ...over,
});

function setup(port: Partial<LocalAiPort> = {}) {
  let progress: ((stage: string, percent: number) => void) | null = null;
  const unlisten = vi.fn(() => {
    progress = null;
  });
  let keys = 0;
  const localAi: LocalAiPort = {
    status: vi.fn(async () => status()),
    install: vi.fn(async () => {}),
    onProgress: vi.fn((cb) => {
      progress = cb;
      return unlisten;
    }),
    start: vi.fn(async (): Promise<LocalAiEndpoint> => ({ baseUrl: 'http://127.0.0.1:18081', apiKey: `key-${++keys}` })),
    stop: vi.fn(async () => {}),
    ...port,
  };
  const store = createLocalAiStore();
  const toasts: ToastOptions[] = [];
  const api = createLocalAi({ platform: { localAi }, store, toast: (t) => toasts.push(t) });
  return { api, localAi, store, toasts, unlisten, send: (stage: string, pct: number) => progress?.(stage, pct) };
}

describe('status and readiness', () => {
  it('turns every failure of the status into the all-false status', async () => {
    for (const failure of ['状态锁失败', new Error('x'), undefined]) {
      const { api } = setup({ status: () => Promise.reject(failure) });
      expect(await api.readLocalAiStatus()).toEqual({ runtime_ready: false, model_ready: false, running: false, base_url: '', downloadable: false });
    }
  });

  it.each([
    [true, true, true],
    [true, false, false],
    [false, true, false],
    [false, false, false],
  ])('runtime %s and model %s: ready %s', async (runtime_ready, model_ready, ready) => {
    const { api, store } = setup({ status: async () => status({ runtime_ready, model_ready }) });
    expect(await api.refreshLocalAiReady()).toBe(ready);
    expect(store.get().ready).toBe(ready);
  });

  it('keeps whether this build can download the model, as the status says it', async () => {
    const { api, store } = setup({ status: async () => status({ runtime_ready: false, model_ready: false, downloadable: false }) });
    await api.refreshLocalAiReady();
    expect(store.get()).toMatchObject({ ready: false, downloadable: false });
  });
});

describe('startLocalAi', () => {
  it('gives null without starting anything when the files are not installed', async () => {
    const { api, localAi, store } = setup({ status: async () => status({ model_ready: false }) });
    expect(await api.startLocalAi()).toBeNull();
    expect(localAi.start).not.toHaveBeenCalled();
    expect(store.get().ready).toBe(false);
    expect(api.localAiBaseUrl()).toBeNull();
    expect(api.localAiHeaders()).toEqual({});
  });

  it('keeps the address and the key of the start, and every caller shares one start', async () => {
    const pending = deferred<LocalAiEndpoint>();
    const { api, localAi, store } = setup({ start: vi.fn(() => pending.promise) });
    const a = api.startLocalAi();
    const b = api.startLocalAi();
    await vi.waitFor(() => expect(localAi.start).toHaveBeenCalledTimes(1));
    expect(api.localAiBaseUrl()).toBeNull();
    pending.resolve({ baseUrl: 'http://127.0.0.1:18081', apiKey: 'k1' });
    expect(await a).toBe('http://127.0.0.1:18081');
    expect(await b).toBe('http://127.0.0.1:18081');
    expect(store.get().ready).toBe(true);
    expect(api.localAiBaseUrl()).toBe('http://127.0.0.1:18081');
    expect(api.localAiApiKey()).toBe('k1');
    expect(api.localAiHeaders()).toEqual({ Authorization: 'Bearer k1' });
  });

  it('answers the known address while its server runs, and starts anew once it no longer does', async () => {
    let running = true;
    const { api, localAi } = setup({ status: vi.fn(async () => status({ running })) });
    await api.startLocalAi();
    expect(await api.startLocalAi()).toBe('http://127.0.0.1:18081');
    expect(localAi.start).toHaveBeenCalledTimes(1);
    expect(api.localAiApiKey()).toBe('key-1');

    running = false;
    expect(await api.startLocalAi()).toBe('http://127.0.0.1:18081');
    expect(localAi.start).toHaveBeenCalledTimes(2);
    expect(api.localAiApiKey()).toBe('key-2');
  });

  it('keeps the known server when its status cannot be read', async () => {
    let fail = false;
    const { api, localAi } = setup({
      status: vi.fn(async () => {
        if (fail) throw '状态锁失败';
        return status({ running: true });
      }),
    });
    await api.startLocalAi();
    fail = true;
    expect(await api.startLocalAi()).toBe('http://127.0.0.1:18081');
    expect(localAi.start).toHaveBeenCalledTimes(1);
  });

  it('turns a failed start into null, keeps why, and tries again next time', async () => {
    const start = vi.fn<LocalAiPort['start']>().mockRejectedValueOnce('离线引擎启动超时');
    start.mockResolvedValueOnce({ baseUrl: 'http://127.0.0.1:18081', apiKey: 'k' });
    const { api } = setup({ start });
    expect(api.localAiStartFailure()).toBeNull();
    expect(await api.startLocalAi()).toBeNull();
    expect(api.localAiBaseUrl()).toBeNull();
    expect(api.localAiStartFailure()).toEqual({ kind: 'timeout' });
    expect(await api.startLocalAi()).toBe('http://127.0.0.1:18081');
    expect(api.localAiStartFailure()).toBeNull();
    expect(start).toHaveBeenCalledTimes(2);
  });

  it('a start without the files installed fails as missing', async () => {
    const { api } = setup({ status: async () => status({ runtime_ready: false }) });
    expect(await api.startLocalAi()).toBeNull();
    expect(api.localAiStartFailure()).toEqual({ kind: 'missing' });
  });

  it.each<[string, unknown, ReturnType<typeof startFailureOf>]>([
    ['files missing', '离线组件尚未下载', { kind: 'missing' }],
    ['no health answer in time', '离线引擎启动超时', { kind: 'timeout' }],
    ['killed while loading the model', '启动离线引擎失败: 进程已退出(信号 9)', { kind: 'memory', reason: '进程已退出(信号 9)' }],
    ['an allocation that failed', '启动离线引擎失败: failed to allocate buffer', { kind: 'memory', reason: 'failed to allocate buffer' }],
    ['a server that exited', '启动离线引擎失败: 进程已退出(退出码 1)', { kind: 'failed', reason: '进程已退出(退出码 1)' }],
    ['a port taken by another program', '启动离线引擎失败: 端口 18081 被别的程序占用', { kind: 'failed', reason: '端口 18081 被别的程序占用' }],
    ['another native failure', '状态锁失败', { kind: 'failed', reason: '状态锁失败' }],
    ['an error without text', new Error(''), { kind: 'failed', reason: '没有说明原因' }],
  ])('a start rejected for %s is kept as such', async (_n, rejection, failure) => {
    const { api } = setup({ start: () => Promise.reject(rejection) });
    expect(await api.startLocalAi()).toBeNull();
    expect(api.localAiStartFailure()).toEqual(failure);
  });

  it('gives null in a plain browser and ready stays false', async () => {
    const store = createLocalAiStore();
    const api = createLocalAi({ platform: createBrowserPlatform({ isMini: false, reload: () => {} }), store, toast: () => {} });
    expect(await api.startLocalAi()).toBeNull();
    expect(store.get().ready).toBe(false);
  });
});

describe('installLocalAi', () => {
  it('shows progress while it runs, then says it is ready', async () => {
    const pending = deferred<void>();
    const { api, store, toasts, unlisten, send } = setup({ install: vi.fn(() => pending.promise) });
    const run = api.installLocalAi();
    expect(get(store)).toMatchObject({ busy: true, pct: 0, stage: '' });
    send('runtime', 40);
    expect(get(store)).toMatchObject({ pct: 40, stage: 'runtime' });
    send('model', 7);
    expect(get(store)).toMatchObject({ pct: 7, stage: 'model' });
    expect(api.installLocalAi()).toBe(run);
    pending.resolve();
    expect(await run).toBe(true);
    expect(get(store)).toMatchObject({ ready: true, busy: false });
    expect(toasts).toEqual([{ text: '离线 AI 组件已就绪,断网也能聊了', icon: 'check' }]);
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it.each<[string, unknown, string]>([
    ['the native text', '下载中断: Connection reset by peer', '离线组件下载失败:下载中断: Connection reset by peer(已下载的部分会保留,重试可续传)'],
    ['an error message', new Error('网络不通'), '离线组件下载失败:网络不通(已下载的部分会保留,重试可续传)'],
    ['nothing', undefined, '离线组件下载失败:请稍后重试(已下载的部分会保留,重试可续传)'],
    ['an empty text', '', '离线组件下载失败:请稍后重试(已下载的部分会保留,重试可续传)'],
  ])('a failure names %s', async (_name, rejection, text) => {
    const { api, store, toasts, unlisten } = setup({ install: () => Promise.reject(rejection) });
    expect(await api.installLocalAi()).toBe(false);
    expect(toasts).toEqual([{ text, icon: 'bell' }]);
    expect(get(store)).toMatchObject({ ready: false, busy: false });
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('a download of unknown size sends nothing: the store keeps the 0 of the start, shown as unknown', async () => {
    const pending = deferred<void>();
    const { api, store } = setup({ install: () => pending.promise });
    const run = api.installLocalAi();
    expect(get(store)).toMatchObject({ pct: 0, stage: '' });
    expect(downloadPercentText(get(store).pct, get(store).stage)).toBe('…');
    pending.resolve();
    await run;
    expect(api.installLocalAi()).not.toBe(run);
  });
});

describe('texts', () => {
  it.each([
    ['runtime', '正在下载离线引擎'],
    ['model', '正在下载 AI 模型'],
    ['done', '正在准备离线组件'],
    ['', '正在准备离线组件'],
  ])('title for stage %j', (stage, title) => expect(downloadTitle(stage)).toBe(title));

  it.each<[number, string, string]>([
    [-1, 'model', '…'],
    [0, '', '…'],
    [0, 'runtime', '0%'],
    [37, 'model', '37%'],
    [100, 'done', '100%'],
    [140, 'model', '100%'],
  ])('percent %d at stage %j reads %j', (pct, stage, text) => expect(downloadPercentText(pct, stage)).toBe(text));

  it('describes the offline mode row', () => {
    expect(localModeDescription(true, false)).toBe('下载中…');
    expect(localModeDescription(false, true)).toBe('已就绪 · 断网时自动接管,对话继续');
    expect(localModeDescription(false, false)).toBe('未下载(约 700 MB);下载后断网也能聊');
    expect(localModeDescription(false, false, false)).toBe('这个构建没有带离线模型,不能下载;断网时只能按固定规则记日程和待办');
    expect(localModeDescription(false, true, false)).toBe('已就绪 · 断网时自动接管,对话继续');
    expect(installFailedText('')).toBe('离线组件下载失败:请稍后重试(已下载的部分会保留,重试可续传)');
  });
});

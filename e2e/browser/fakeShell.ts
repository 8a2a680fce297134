// A stand-in for the desktop shell's injected bridge, installed before the page's scripts run, so the
// built front end takes the native road in Chromium: the desktop capabilities, the key-value store
// through the SQL commands (kept in local storage, so a reload reads what the page wrote), a hot-key
// registration that refuses chosen combinations, and a local model whose install the test drives.
import type { BrowserContext } from 'playwright-core';

export interface FakeShellOptions {
  /** "linux" for the desktop; "android" plays the phone build (no hot key). */
  platform?: string;
  /** Combinations (lower case, as registered) that another program holds. */
  taken?: string[];
  /** What start-up registered, as get_active_hotkey answers it ("Alt+Space" when not given). */
  activeHotkey?: string;
  localReady?: boolean;
  /** False plays a build without the model's addresses (true when not given). */
  localDownloadable?: boolean;
  /** Where a start of the local model points (a loopback stand-in server) and its key. */
  localServer?: { baseUrl: string; apiKey: string };
}

export async function installFakeShell(context: BrowserContext, o: FakeShellOptions = {}): Promise<void> {
  await context.addInitScript((opts: FakeShellOptions) => {
    const KV = 'fakesql:';
    const listeners = new Map<string, Set<(p: unknown) => void>>();
    const calls: Array<{ command: string; args: unknown }> = [];
    // The files the page had the shell save, by the name it asked for.
    const saved: string[] = [];
    const state = { localReady: !!opts.localReady, localRunning: false, install: null as null | { resolve: () => void; reject: (e: string) => void } };
    const emit = (event: string, payload?: unknown) => {
      for (const h of listeners.get(event) ?? []) h(payload);
    };
    const kvGet = (key: string) => localStorage.getItem(KV + key);
    function sql(command: string, args: { query?: string; values?: unknown[] }) {
      const q = args.query ?? '';
      const v = args.values ?? [];
      if (command === 'load') return 'sqlite:mivo.db';
      // The key-value pair carries the stored text raw both ways, as the shell's does.
      if (command === 'kv_get') {
        const got = kvGet(String((args as { key?: string }).key));
        return got;
      }
      if (command === 'select') {
        if (q.startsWith('SELECT value FROM kv WHERE key')) {
          const got = kvGet(String(v[0]));
          return got === null ? [] : [{ value: got }];
        }
        if (q.startsWith('SELECT key FROM kv')) {
          return Object.keys(localStorage).filter((k) => k.startsWith(KV)).map((k) => ({ key: k.slice(KV.length) })).sort((a, b) => (a.key < b.key ? -1 : 1));
        }
        return [];
      }
      if (q.startsWith('INSERT INTO kv')) localStorage.setItem(KV + String(v[0]), String(v[1]));
      else if (q.startsWith('DELETE FROM kv WHERE key')) localStorage.removeItem(KV + String(v[0]));
      else if (q.startsWith('DELETE FROM kv')) for (const k of Object.keys(localStorage)) if (k.startsWith(KV)) localStorage.removeItem(k);
      return [0, 0];
    }
    async function invoke(command: string, args: Record<string, unknown> | Uint8Array | string = {}, o?: { headers?: Record<string, string>; parseText?: boolean }): Promise<unknown> {
      calls.push({ command, args });
      if (command === 'plugin:sql|kv_set') {
        if (!(args instanceof Uint8Array) && typeof args !== 'string') throw 'kv_set 的值要按原始文本传,不许包在 JSON 里';
        const text = typeof args === 'string' ? args : new TextDecoder('utf-8', { fatal: true }).decode(args);
        localStorage.setItem(KV + decodeURIComponent(o?.headers?.['x-key'] ?? ''), text);
        return null;
      }
      // The download save takes the file's raw bytes, as the shell's does; every other command a JSON object.
      if (command === 'plugin:downloads|save') {
        saved.push(decodeURIComponent(o?.headers?.['x-name'] ?? ''));
        return saved.at(-1);
      }
      if (args instanceof Uint8Array || typeof args === 'string') throw `${command} 要一个 JSON 对象作参数`;
      if (command.startsWith('plugin:sql|')) {
        const answer = sql(command.slice('plugin:sql|'.length), args as { query?: string; values?: unknown[] });
        // The stored text is a plain-text answer, which the bridge hands over parsed when asked to.
        return command === 'plugin:sql|kv_get' && o?.parseText && typeof answer === 'string' ? JSON.parse(answer) : answer;
      }
      switch (command) {
        case 'plugin:app|version':
          return '0.2.0';
        case 'plugin:window|get_all_windows':
          return ['main', 'mini'];
        case 'plugin:autostart|is_enabled':
          return localStorage.getItem('fake:autostart') !== '0';
        case 'plugin:autostart|enable':
          localStorage.setItem('fake:autostart', '1');
          return null;
        case 'plugin:autostart|disable':
          localStorage.setItem('fake:autostart', '0');
          return null;
        case 'get_active_hotkey':
          return opts.activeHotkey ?? 'Alt+Space';
        case 'plugin:global-shortcut|register':
          if ((opts.taken ?? []).includes(String(args.shortcut))) throw '组合键已被占用';
          return null;
        case 'plugin:updater|check':
          throw '没有更新通道';
        case 'plugin:secrets|get_all':
          return { mivo_token: null, mivo_refresh: null };
        case 'plugin:notification|is_permission_granted':
          return true;
        case 'local_ai_status':
          return { runtime_ready: state.localReady, model_ready: state.localReady, running: state.localRunning, base_url: state.localRunning ? opts.localServer!.baseUrl : '', downloadable: opts.localDownloadable ?? true };
        case 'local_ai_start':
          if (!opts.localServer || !state.localReady) throw '本机模型没有装好';
          state.localRunning = true;
          return { base_url: opts.localServer.baseUrl, api_key: opts.localServer.apiKey };
        case 'local_ai_install':
          return new Promise<null>((resolve, reject) => {
            state.install = {
              resolve: () => {
                state.localReady = true;
                resolve(null);
              },
              reject,
            };
          });
        case 'process_memory_mb':
          return 100;
        default:
          return null;
      }
    }
    Object.defineProperty(window, '__MIVO_BRIDGE__', {
      value: Object.freeze({
        windowLabel: 'main',
        platform: opts.platform ?? 'linux',
        invoke,
        listen(event: string, handler: (p: unknown) => void) {
          let set = listeners.get(event);
          if (!set) listeners.set(event, (set = new Set()));
          set.add(handler);
          return () => set.delete(handler);
        },
        async emit(event: string, payload?: unknown) {
          emit(event, payload);
        },
      }),
    });
    // The test's handle on the fake: what was called, events to send, the install to finish.
    Object.defineProperty(window, '__fakeShell', {
      value: {
        calls,
        saved,
        emit,
        installRunning: () => state.install !== null,
        finishInstall: () => state.install?.resolve(),
        failInstall: (why: string) => state.install?.reject(why),
      },
    });
  }, o);
}

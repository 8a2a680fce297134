// Injected at document start into our own views on app://localhost only. Defines the page's bridge to
// the native side; its presence is what makes the front end's platform native.
(() => {
  'use strict';
  const label = __MIVO_WINDOW_LABEL__;
  const listeners = new Map();
  // A link the program was started with arrives once, as soon as the page has loaded, which may be
  // before the page listens for it: it is held for the first listener instead of being dropped.
  const HELD_EVENTS = new Set(['deep-link://new-url']);
  const held = new Map();

  async function invoke(command, args, opts) {
    const headers = Object.assign({}, (opts && opts.headers) || {});
    let body;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      headers['content-type'] = 'application/octet-stream';
      body = args;
    } else if (typeof args === 'string') {
      // Raw text (a stored document): the engine encodes it, no JSON is wrapped around it.
      headers['content-type'] = 'text/plain;charset=UTF-8';
      body = args;
    } else {
      headers['content-type'] = 'application/json';
      body = JSON.stringify(args === undefined ? {} : args);
    }
    let res;
    try {
      res = await fetch('ipc://localhost/' + encodeURIComponent(command), { method: 'POST', headers, body });
    } catch (e) {
      throw '调用 ' + command + ' 失败: ' + String(e && e.message ? e.message : e);
    }
    const type = res.headers.get('content-type') || '';
    if (!res.ok) {
      let text;
      try {
        text = await res.json();
      } catch (e) {
        text = command + ' 失败';
      }
      throw typeof text === 'string' ? text : JSON.stringify(text);
    }
    if (type.startsWith('application/octet-stream')) return new Uint8Array(await res.arrayBuffer());
    // Parsed by the engine, a stored document of megabytes never becomes a string of the page's,
    // which would stay in memory until the collector next runs.
    if (type.startsWith('text/plain')) return opts && opts.parseText ? res.json() : res.text();
    return res.json();
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    const waiting = held.get(event);
    if (waiting) {
      held.delete(event);
      setTimeout(() => {
        for (const payload of waiting) if (set.has(entry)) deliver(event, entry, payload);
      }, 0);
    }
    return () => set.delete(entry);
  }

  function deliver(event, entry, payload) {
    try {
      return entry.handler(payload);
    } catch (e) {
      console.error('[bridge] ' + event + ' 的监听出错了:', e);
      return undefined;
    }
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }).then(() => {});
  }

  // Called by the native side with the event name and the payload as JSON text. Settles once what
  // the handlers returned has settled, so the native side can wait for the page's answer.
  function dispatch(event, payloadJson) {
    const set = listeners.get(event);
    const nobody = !set || set.size === 0;
    if (nobody && !HELD_EVENTS.has(event)) return null;
    let payload = null;
    try {
      payload = JSON.parse(payloadJson);
    } catch (e) {
      return null;
    }
    if (nobody) {
      if (!held.has(event)) held.set(event, []);
      held.get(event).push(payload);
      return null;
    }
    const answers = Array.from(set).map((entry) => deliver(event, entry, payload));
    return Promise.allSettled(answers).then(() => null);
  }

  const bridge = Object.freeze({ windowLabel: label, platform: 'linux', invoke, listen, emit, __dispatch: dispatch });
  Object.defineProperty(window, '__MIVO_BRIDGE__', { value: bridge, writable: false, configurable: false });
})();

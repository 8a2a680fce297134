// Injected at document start into our own views on app://localhost only. Defines the page's bridge to
// the native side; its presence is what makes the front end's platform native.
(() => {
  'use strict';
  const label = __MIVO_WINDOW_LABEL__;
  const listeners = new Map();

  async function invoke(command, args, opts) {
    const headers = Object.assign({}, (opts && opts.headers) || {});
    let body;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      headers['content-type'] = 'application/octet-stream';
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
    return res.json();
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    return () => set.delete(entry);
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }).then(() => {});
  }

  // Called by the native side with the event name and the payload as JSON text.
  function dispatch(event, payloadJson) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload = null;
    try {
      payload = JSON.parse(payloadJson);
    } catch (e) {
      return;
    }
    for (const entry of Array.from(set)) {
      try {
        entry.handler(payload);
      } catch (e) {
        console.error('[bridge] ' + event + ' 的监听出错了:', e);
      }
    }
  }

  const bridge = Object.freeze({ windowLabel: label, platform: 'linux', invoke, listen, emit, __dispatch: dispatch });
  Object.defineProperty(window, '__MIVO_BRIDGE__', { value: bridge, writable: false, configurable: false });
})();

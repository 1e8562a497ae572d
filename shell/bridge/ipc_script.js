(() => {
  if (window.__TALVORU_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const pending = new Map();
  const callbacks = new Map();
  const channels = new Map();
  let nextRequest = 1;
  let nextCallback = 1;
  let nextChannel = 1;

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextRequest++;
      pending.set(id, { resolve, reject });
      try {
        handler.postMessage(JSON.stringify({ id, cmd, args }));
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  function settle(id, ok, value) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok) entry.resolve(value); else entry.reject(value);
  }

  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = () => {};
      this._next = 0;
      this._held = new Map();
      this._end = -1;
      channels.set(this.id, this);
    }
    toJSON() { return { __channel__: this.id }; }
  }

  function finishIfEnded(channel) {
    if (channel._end >= 0 && channel._next >= channel._end) channels.delete(channel.id);
  }

  function channelMessage(channelId, index, message) {
    const channel = channels.get(channelId);
    if (!channel || index < channel._next) return;
    channel._held.set(index, message);
    while (channel._held.has(channel._next)) {
      const next = channel._held.get(channel._next);
      channel._held.delete(channel._next);
      channel._next++;
      try { channel.onmessage(next); } catch (e) { console.error(e); }
    }
    finishIfEnded(channel);
  }

  function channelEnd(channelId, count) {
    const channel = channels.get(channelId);
    if (!channel) return;
    channel._end = count;
    finishIfEnded(channel);
  }

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) { callbacks.delete(id); }

  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try { entry.fn(value); } catch (e) { console.error(e); }
  }

  Object.defineProperty(window, '__TALVORU_IPC__', {
    value: Object.freeze({ invoke, Channel, transformCallback, unregisterCallback,
                           runCallback, settle, channelMessage, channelEnd }),
    writable: false,
    configurable: false,
  });
})();

// A stand-in for the shell's injected page API (window.__TALVORU_IPC__) that
// behaves like the real one at its edges: arguments cross as JSON, a channel
// crosses as its reference, events arrive through registered callbacks.
import type { IpcChannel, TalvoruIpc } from '../../src/bridge/shell';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeChannel {
  id: number;
  send(message: unknown): void;
}

export interface FakeShell {
  /** Every request as the shell received it (after the JSON round trip). */
  calls: { cmd: string; args: Record<string, unknown> }[];
  on(cmd: string, handler: Handler): void;
  callsOf(cmd: string): Record<string, unknown>[];
  /** The channel passed as `key` (by default `onPage`) in the latest call of `cmd`, or in the call at `at` (negative: from the end). */
  channelOf(cmd: string, at?: number, key?: string): FakeChannel;
  emit(event: string, payload: unknown): void;
  /** The event ids of the listeners registered for `event`. */
  eventIds(event: string): number[];
}

export function installFakeShell(): FakeShell {
  const handlers = new Map<string, Handler>();
  const channels = new Map<number, IpcChannel>();
  const callbacks = new Map<number, (value: unknown) => void>();
  const listeners: { event: string; eventId: number; callbackId: number }[] = [];
  const calls: FakeShell['calls'] = [];
  let nextId = 1;

  class Channel implements IpcChannel {
    readonly id = nextId++;
    onmessage: (message: unknown) => void = () => undefined;
    constructor() {
      channels.set(this.id, this);
    }
    toJSON() {
      return { __channel__: this.id };
    }
  }

  handlers.set('plugin:event|listen', (args) => {
    const eventId = nextId++;
    listeners.push({ event: args.event as string, eventId, callbackId: args.handler as number });
    return eventId;
  });
  handlers.set('plugin:event|unlisten', (args) => {
    const at = listeners.findIndex((l) => l.event === args.event && l.eventId === args.eventId);
    if (at >= 0) listeners.splice(at, 1);
    return null;
  });

  const ipc: TalvoruIpc = {
    invoke(cmd, args = {}) {
      const wire = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
      calls.push({ cmd, args: wire });
      const handler = handlers.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(wire));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    Channel,
    transformCallback(callback) {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
  window.__TALVORU_IPC__ = ipc;

  return {
    calls,
    on(cmd, handler) {
      handlers.set(cmd, handler);
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    channelOf(cmd, at = -1, key = 'onPage') {
      const last = calls.filter((c) => c.cmd === cmd).at(at);
      const ref = last?.args[key] as { __channel__: number } | undefined;
      const channel = ref && channels.get(ref.__channel__);
      if (!channel) throw new Error(`no channel passed to ${cmd}`);
      return { id: ref.__channel__, send: (message) => channel.onmessage(message) };
    },
    emit(event, payload) {
      for (const l of listeners.filter((x) => x.event === event)) {
        callbacks.get(l.callbackId)?.({ event, id: l.eventId, payload });
      }
    },
    eventIds(event) {
      return listeners.filter((l) => l.event === event).map((l) => l.eventId);
    },
  };
}

/** Answers the calls that opening the repository `root` makes (its refs empty, its walks at once over). */
export function answerRepositoryOpen(shell: FakeShell, root = '/r'): void {
  shell.on('open_repository', () => ({ root, commonDir: `${root}/.git`, currentBranch: 'main', detached: false, isLinkedWorktree: false }));
  shell.on('list_refs', () => []);
  shell.on('walk_commits', () => null);
  shell.on('walk_continue', () => null);
  shell.on('walk_skip', () => null);
  shell.on('walk_pages', () => null);
  shell.on('close_walk', () => true);
  shell.on('cancel_operation', () => true);
}

// The only file that touches the shell's page API (window.__TALVORU_IPC__,
// injected by the shell at document start). Tests install a stand-in there.

export interface IpcChannel {
  onmessage: (message: unknown) => void;
  toJSON(): unknown;
}

export interface TalvoruIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: new () => IpcChannel;
  transformCallback(callback: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __TALVORU_IPC__?: TalvoruIpc;
  }
}

function ipc(): TalvoruIpc {
  const bridge = window.__TALVORU_IPC__;
  if (!bridge) throw new Error('The application shell is not available');
  return bridge;
}

/** Calls a back-end or plugin command; rejects with what the shell rejected with. */
export function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  try {
    return ipc().invoke(cmd, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** A channel to pass as a command argument; the shell delivers its messages in order. */
export function createChannel(onMessage: (message: unknown) => void): IpcChannel {
  const channel = new (ipc().Channel)();
  channel.onmessage = onMessage;
  return channel;
}

interface EventEnvelope {
  event: string;
  id: number;
  payload: unknown;
}

/** Listens to a back-end event with any target; resolves to its unlisten. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<void>> {
  const bridge = ipc();
  let active = true;
  const callbackId = bridge.transformCallback((value) => {
    if (active) handler((value as EventEnvelope | null)?.payload);
  });
  let eventId: unknown;
  try {
    eventId = await bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (error) {
    bridge.unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    if (!active) return;
    active = false;
    bridge.unregisterCallback(callbackId);
    // The local handler is gone already; a failed unlisten leaves nothing to undo.
    await bridge.invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

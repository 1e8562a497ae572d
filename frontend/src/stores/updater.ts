// The program's own update, checked for only when the person asks: check,
// download and install with progress in the status bar, then restart. The
// state lives as long as the window, so leaving the settings page keeps it.
import { defineStore } from 'pinia';
import { shallowRef } from 'vue';
import { AppError, checkForUpdate, downloadAndInstallUpdate, makeOperationId, restartApp, type UpdateFound } from '../client';
import { useOperationsStore } from './operations';

export type UpdaterState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; version: string; body: string | null }
  | { kind: 'upToDate' }
  | { kind: 'downloading'; version: string }
  | { kind: 'installed'; version: string }
  | { kind: 'failed'; error: AppError };

/** The plugin's text as an "updater.failed" error (message and detail alike). */
export function updaterFailure(reason: unknown): AppError {
  let text: string;
  if (reason instanceof Error) text = reason.message;
  else if (typeof reason === 'string') text = reason;
  else text = JSON.stringify(reason) ?? String(reason);
  return new AppError('updater.failed', text, text);
}

export const useUpdaterStore = defineStore('updater', () => {
  const operations = useOperationsStore();
  const state = shallowRef<UpdaterState>({ kind: 'idle' });
  let found: UpdateFound | null = null;

  const running = () => state.value.kind === 'checking' || state.value.kind === 'downloading';

  async function check(): Promise<void> {
    if (running()) return;
    state.value = { kind: 'checking' };
    try {
      found = await checkForUpdate();
      state.value = found ? { kind: 'available', version: found.version, body: found.body } : { kind: 'upToDate' };
    } catch (reason) {
      found = null;
      state.value = { kind: 'failed', error: updaterFailure(reason) };
    }
  }

  async function install(): Promise<void> {
    const update = found;
    if (!update || state.value.kind !== 'available') return;
    const version = update.version;
    state.value = { kind: 'downloading', version };
    const opId = makeOperationId('update');
    operations.start(opId, 'downloadingUpdate', undefined, { params: { version } });
    let total: number | undefined;
    let downloaded = 0;
    try {
      await downloadAndInstallUpdate(update.rid, (event) => {
        if (event.event === 'Started') {
          total = event.contentLength;
          if (total !== undefined) operations.progress(opId, 0, total);
        } else {
          downloaded += event.chunkLength;
          if (total !== undefined) operations.progress(opId, downloaded, total);
        }
      });
      state.value = { kind: 'installed', version };
    } catch (reason) {
      state.value = { kind: 'failed', error: updaterFailure(reason) };
    } finally {
      operations.finish(opId);
    }
  }

  async function restart(): Promise<void> {
    try {
      await restartApp();
    } catch (reason) {
      state.value = { kind: 'failed', error: updaterFailure(reason) };
    }
  }

  return { state, check, install, restart };
});

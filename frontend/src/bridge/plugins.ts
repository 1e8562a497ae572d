// The shell plugins the page calls itself: the key-value store that keeps
// settings.json, the path plugin's home folder, the folder chooser, the
// self-update plugin, the process plugin's restart, the web view's garbage
// collection, and the window's theme, background and zoom. Nothing else names
// them.
import { AppError, toAppError } from './errors';
import * as shell from './shell';

/** A key-value file as the settings store uses it. `get` answers undefined for an absent key. */
export interface SettingsFileHandle {
  /** Every stored key with its value, in one round trip (start-up reads them all). */
  all(): Promise<Map<string, unknown>>;
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  save(): Promise<void>;
}

async function call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await shell.invoke(cmd, args);
  } catch (reason) {
    throw toAppError(reason);
  }
}

/** Opens settings.json in the settings folder; the plugin also saves by itself 200 ms after a change. */
export async function loadSettingsFile(): Promise<SettingsFileHandle> {
  const rid = await call('plugin:store|load', { path: 'settings.json', options: { autoSave: 200 } });
  const entries = async () => {
    const answer = await call('plugin:store|entries', { rid });
    const wellFormed =
      Array.isArray(answer) && answer.every((entry) => Array.isArray(entry) && entry.length === 2 && typeof entry[0] === 'string');
    if (!wellFormed) throw new AppError('internal', 'Unexpected result from plugin:store|entries');
    return new Map(answer as [string, unknown][]);
  };
  // The start reads them all at once: asked for with the load, so the page's
  // module can still be parsing when they come; later reads ask again.
  let first: Promise<Map<string, unknown>> | null = entries();
  first.catch(() => undefined);
  return {
    all() {
      const answer = first ?? entries();
      first = null;
      return answer;
    },
    async get(key) {
      const answer = await call('plugin:store|get', { rid, key });
      if (!Array.isArray(answer) || answer.length !== 2 || typeof answer[1] !== 'boolean') {
        throw new AppError('internal', 'Unexpected result from plugin:store|get');
      }
      return answer[1] ? answer[0] : undefined;
    },
    async set(key, value) {
      await call('plugin:store|set', { rid, key, value });
    },
    async delete(key) {
      await call('plugin:store|delete', { rid, key });
    },
    async save() {
      await call('plugin:store|save', { rid });
    },
  };
}

/** The user's home folder, without trailing separators (the root stays "/"). */
export async function resolveHomeFolder(): Promise<string> {
  const answer = await call('plugin:path|resolve_directory', { directory: 'home' });
  if (typeof answer !== 'string') throw new AppError('internal', 'Unexpected result from plugin:path|resolve_directory');
  return answer.replace(/(.)[/\\]+$/, '$1');
}

/** Asks GTK's chooser for one folder; null when the person cancels. */
export async function pickFolder(): Promise<string | null> {
  const answer = await call('plugin:dialog|open', { options: { directory: true, multiple: false } });
  if (answer === null || typeof answer === 'string') return answer;
  throw new AppError('internal', 'Unexpected result from plugin:dialog|open');
}

/** A newer release that the self-update plugin found; `rid` names it in later calls. */
export interface UpdateFound {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

/** A download event of the self-update plugin; others ("Finished") are dropped. */
export type UpdateDownloadEvent = { event: 'Started'; contentLength?: number } | { event: 'Progress'; chunkLength: number };

const isText = (value: unknown): value is string => typeof value === 'string';
const textOrNull = (value: unknown): string | null => (isText(value) ? value : null);

// The updater's failures stay as the plugin gave them: the store turns them into
// its own error with the plugin's text.

/** Asks the update endpoints for a newer release; null when there is none. */
export async function checkForUpdate(): Promise<UpdateFound | null> {
  const answer = (await shell.invoke('plugin:updater|check', {})) as Record<string, unknown> | null;
  if (answer === null) return null;
  if (typeof answer !== 'object' || typeof answer.rid !== 'number' || !isText(answer.version)) {
    throw new Error('Unexpected result from plugin:updater|check');
  }
  return {
    rid: answer.rid,
    currentVersion: isText(answer.currentVersion) ? answer.currentVersion : '',
    version: answer.version,
    date: textOrNull(answer.date),
    body: textOrNull(answer.body),
  };
}

function downloadEvent(message: unknown): UpdateDownloadEvent | null {
  if (typeof message !== 'object' || message === null) return null;
  const { event, data } = message as { event?: unknown; data?: Record<string, unknown> };
  if (event === 'Started') {
    const length = data?.contentLength;
    return typeof length === 'number' ? { event, contentLength: length } : { event };
  }
  if (event === 'Progress' && typeof data?.chunkLength === 'number') return { event, chunkLength: data.chunkLength };
  return null;
}

/** Downloads the update `rid`, checks its signature and installs it; resolves once it is installed. */
export async function downloadAndInstallUpdate(rid: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  const channel = shell.createChannel((message) => {
    const event = downloadEvent(message);
    if (event) onEvent(event);
  });
  await shell.invoke('plugin:updater|download_and_install', { onEvent: channel, rid });
}

/** Starts the program again (an installed update runs then) and ends this one. */
export async function restartApp(): Promise<void> {
  await shell.invoke('plugin:process|restart', {});
}

/** Asks the shell to have the page's script heap collected and its free memory given back (after a closed repository's rows were let go). */
export async function releaseMemory(): Promise<void> {
  await shell.invoke('plugin:webview|release_memory', {});
}

// The page's one window and webview.
const windowLabel = 'main';

/** Tells the window its brightness ("light", "dark", or null to follow the system). */
export async function setWindowTheme(value: string | null): Promise<void> {
  await shell.invoke('plugin:window|set_theme', { label: windowLabel, value });
}

/** Tells the window the background it shows from the first frame of the next start. */
export async function setWindowBackground(color: string): Promise<void> {
  await shell.invoke('plugin:window|set_background', { label: windowLabel, value: color });
}

/** Sets the whole page's zoom, 1 being 100%. */
export async function setWebviewZoom(factor: number): Promise<void> {
  await shell.invoke('plugin:webview|set_webview_zoom', { label: windowLabel, value: factor });
}

// The shell plugins the page calls itself: the key-value store that keeps
// settings.json, and the path plugin's home folder. Nothing else names them.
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
  return {
    async all() {
      const answer = await call('plugin:store|entries', { rid });
      const wellFormed = Array.isArray(answer) && answer.every((entry) => Array.isArray(entry) && entry.length === 2 && typeof entry[0] === 'string');
      if (!wellFormed) throw new AppError('internal', 'Unexpected result from plugin:store|entries');
      return new Map(answer as [string, unknown][]);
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

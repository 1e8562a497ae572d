// A stand-in for the shell's key-value store plugin behind settings.json:
// `file` is what is on disk (written by save only), `memory` the loaded copy.
import type { FakeShell } from './fakeShell';

export interface FakeStorePlugin {
  /** The file as last saved, or as the test put it there. */
  file: Record<string, unknown>;
  saves: number;
  /** Commands that fail from now on. */
  failing: Set<string>;
}

export function installFakeStorePlugin(shell: FakeShell, file: Record<string, unknown> = {}): FakeStorePlugin {
  const plugin: FakeStorePlugin = { file: structuredClone(file), saves: 0, failing: new Set() };
  let memory: Map<string, unknown> | null = null;
  const rid = 42;
  const guard = (cmd: string, args: Record<string, unknown>) => {
    if (plugin.failing.has(cmd)) throw `${cmd} failed`;
    if (cmd !== 'load' && (args.rid !== rid || !memory)) throw 'unknown resource id';
    return memory!;
  };
  shell.on('plugin:store|load', (args) => {
    if (plugin.failing.has('load')) throw 'settings.json: permission denied';
    if (args.path !== 'settings.json') throw 'unexpected path';
    memory = new Map(Object.entries(structuredClone(plugin.file)));
    return rid;
  });
  shell.on('plugin:store|get', (args) => {
    const entries = guard('get', args);
    const key = args.key as string;
    return entries.has(key) ? [entries.get(key), true] : [null, false];
  });
  shell.on('plugin:store|entries', (args) => [...guard('entries', args)]);
  shell.on('plugin:store|set', (args) => {
    guard('set', args).set(args.key as string, args.value);
    return null;
  });
  shell.on('plugin:store|delete', (args) => {
    return guard('delete', args).delete(args.key as string);
  });
  shell.on('plugin:store|save', (args) => {
    plugin.file = Object.fromEntries(guard('save', args));
    plugin.saves += 1;
    return null;
  });
  return plugin;
}

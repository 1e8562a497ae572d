import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../../src/stores/settings';
import { useSettingsScreenStore } from '../../src/stores/settingsScreen';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
});

describe('the git executable', () => {
  it.each([
    ['git', null, ''],
    ['/opt/git/bin/git', '/opt/git/bin/git', '/opt/git/bin/git'],
  ])('Detect finding %s stores %s and hands %j to the back end at once', async (found, stored, sent) => {
    shell.on('detect_git', () => ({ path: found, version: 'git version 2.45.0' }));
    shell.on('set_git_executable', () => ({ path: found, version: 'git version 2.45.0' }));
    const screen = useSettingsScreenStore();
    await screen.detect();
    expect(useSettingsStore().values.gitExecutable).toBe(stored);
    expect(shell.callsOf('set_git_executable').map((args) => args.path)).toEqual([sent]);
    expect([screen.gitState, screen.gitVersion]).toEqual(['ready', 'git version 2.45.0']);
  });

  it('a typed path is trimmed, stored and probed; a refusal keeps it and shows the error', async () => {
    shell.on('set_git_executable', () => {
      throw { code: 'git.not_started', message: 'no' };
    });
    const screen = useSettingsScreenStore();
    await screen.applyExecutable('  /bin/false  ');
    expect(useSettingsStore().values.gitExecutable).toBe('/bin/false');
    expect(shell.callsOf('set_git_executable').map((args) => args.path)).toEqual(['/bin/false']);
    expect(screen.gitState).toBe('error');
  });

  it('only the newest of two overlapping probes sets the state', async () => {
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    shell.on('set_git_executable', async (args) => {
      if (args.path === '/slow') await slow;
      return { path: String(args.path), version: `version of ${String(args.path)}` };
    });
    const screen = useSettingsScreenStore();
    const first = screen.probe('/slow');
    await screen.probe('/fast');
    release();
    await first;
    expect(screen.gitVersion).toBe('version of /fast');
  });
});

import { beforeEach, describe, expect, it } from 'vitest';
import { AppError, loadSettingsFile, resolveHomeFolder } from '../../src/bridge';
import { homeRelative } from '../../src/helpers';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});

describe('settings file handle', () => {
  it('opens settings.json with an automatic save and addresses it by its resource id', async () => {
    shell.on('plugin:store|load', () => 9);
    shell.on('plugin:store|get', (args) => (args.key === 'zoom' ? [110, true] : [null, false]));
    shell.on('plugin:store|entries', () => [
      ['zoom', 110],
      ['theme', 'nord'],
    ]);
    shell.on('plugin:store|set', () => null);
    shell.on('plugin:store|delete', () => true);
    shell.on('plugin:store|save', () => null);
    const file = await loadSettingsFile();
    expect(shell.callsOf('plugin:store|load')).toEqual([{ path: 'settings.json', options: { autoSave: 200 } }]);
    expect(await file.get('zoom')).toBe(110);
    expect(await file.get('theme')).toBeUndefined();
    expect(await file.all()).toEqual(
      new Map<string, unknown>([
        ['zoom', 110],
        ['theme', 'nord'],
      ]),
    );
    expect(shell.callsOf('plugin:store|entries')).toEqual([{ rid: 9 }]);
    await file.set('theme', 'nord');
    await file.delete('compare');
    await file.save();
    expect(shell.callsOf('plugin:store|set')).toEqual([{ rid: 9, key: 'theme', value: 'nord' }]);
    expect(shell.callsOf('plugin:store|delete')).toEqual([{ rid: 9, key: 'compare' }]);
    expect(shell.callsOf('plugin:store|save')).toEqual([{ rid: 9 }]);
  });

  it('refuses a get answer of the wrong shape, and turns refusals into AppErrors', async () => {
    shell.on('plugin:store|load', () => 9);
    shell.on('plugin:store|get', () => 110);
    shell.on('plugin:store|entries', () => [['zoom']]);
    const file = await loadSettingsFile();
    await expect(file.get('zoom')).rejects.toMatchObject({ code: 'internal' });
    await expect(file.all()).rejects.toMatchObject({ code: 'internal' });
    shell.on('plugin:store|load', () => {
      throw 'Command plugin:store|load not allowed';
    });
    await expect(loadSettingsFile()).rejects.toBeInstanceOf(AppError);
  });
});

describe('home folder', () => {
  it.each([
    ['/home/me', '/home/me'],
    ['/home/me/', '/home/me'],
    ['/', '/'],
  ])('%s is answered as %s', async (answer, home) => {
    shell.on('plugin:path|resolve_directory', () => answer);
    await expect(resolveHomeFolder()).resolves.toBe(home);
    expect(shell.callsOf('plugin:path|resolve_directory')).toEqual([{ directory: 'home' }]);
  });

  it('shortens paths under a home answered with a trailing "/"', async () => {
    shell.on('plugin:path|resolve_directory', () => '/home/me/');
    expect(homeRelative('/home/me/code', await resolveHomeFolder())).toBe('~/code');
  });
});

// Opening by a path: the status bar names the path while the back end looks
// its project up, a folder that is no repository becomes a folder project,
// and any other failure is a toast with nothing left running.
import { flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Project } from '../../src/schemas';
import { useOperationsStore } from '../../src/stores/operations';
import { useProjectsStore } from '../../src/stores/projects';
import { startSettings, useSettingsStore } from '../../src/stores/settings';
import { useToastsStore } from '../../src/stores/toasts';
import { installFakeShell, type FakeShell } from '../support/fakeShell';
import { installFakeStorePlugin } from '../support/fakeStorePlugin';

let shell: FakeShell;
beforeEach(async () => {
  shell = installFakeShell();
  setActivePinia(createPinia());
  installFakeStorePlugin(shell);
  await startSettings(useSettingsStore());
  shell.on('scan_folders', () => null);
  shell.on('cancel_operation', () => true);
  shell.on('project_record_open', () => null);
});

const folderProject: Project = {
  id: 7,
  name: 'work',
  kind: 'folder',
  folder: '/home/u/work',
  members: [],
  pinned: false,
  openedAt: null,
  lastRepository: null,
  createdAt: 0,
  updatedAt: 0,
};

/** Answers each call of a command later, by hand. */
function deferred(cmd: string) {
  const waiting: { resolve: (value: unknown) => void; reject: (reason: unknown) => void }[] = [];
  shell.on(cmd, () => new Promise((resolve, reject) => waiting.push({ resolve, reject })));
  return waiting;
}

const running = () => useOperationsStore().operations.map(({ label, params, cancellable }) => ({ label, params, cancellable }));
const lookingUpWork = [{ label: 'lookingUp', params: { name: 'work' }, cancellable: undefined }];

describe('opening a path', () => {
  it('looks a folder that is no repository up again as a folder project, naming it in the status bar throughout', async () => {
    const lookups = deferred('project_for_path');
    const creations = deferred('project_create_folder');
    const projects = useProjectsStore();
    const opened = projects.openPath('/home/u/work');
    await flushPromises();
    expect(running()).toEqual(lookingUpWork);

    lookups[0]!.reject({ code: 'repo.not_found', message: 'not a repository' });
    await flushPromises();
    expect(running()).toEqual(lookingUpWork);
    expect(shell.callsOf('project_create_folder')).toEqual([{ folder: '/home/u/work' }]);

    creations[0]!.resolve(folderProject);
    await opened;
    // What is left is the new project's scan of its folder.
    expect(running().map(({ label }) => label)).toEqual(['scanning']);
    expect(shell.callsOf('scan_folders').map((args) => args.folders)).toEqual([['/home/u/work']]);
    expect(projects.active?.id).toBe(7);
    expect(useToastsStore().toasts).toEqual([]);
  });

  it.each([
    ['the lookup', 'project_for_path', (path: string) => useProjectsStore().openPath(path)],
    ['making the folder project', 'project_create_folder', (path: string) => useProjectsStore().createFolder(path)],
  ])('reports a failure of %s with git output behind the toast, and leaves nothing running', async (_, cmd, act) => {
    const answers = deferred(cmd);
    const done = act('/home/u/work');
    await flushPromises();
    expect(running()).toEqual(lookingUpWork);
    answers[0]!.reject({ code: 'git.cli_failed', message: 'git failed', detail: 'fatal: bad config' });
    await done;
    expect(running()).toEqual([]);
    expect(useToastsStore().toasts.map(({ kind, output }) => ({ kind, output }))).toEqual([{ kind: 'error', output: 'fatal: bad config' }]);
    expect(shell.callsOf('project_create_folder').length).toBe(cmd === 'project_create_folder' ? 1 : 0);
    expect(useProjectsStore().projects).toEqual([]);
  });
});

describe('making a folder project', () => {
  // The back end stores a folder project under its folder with links resolved;
  // the scan must name that folder, or what it finds reaches no project.
  it.each([
    ['opening it', (path: string) => useProjectsStore().openFolder(path), 7],
    ['adding it to scan', (path: string) => useProjectsStore().createFolder(path), undefined],
  ])('scans the folder the project is stored under when %s', async (_, act, active) => {
    shell.on('project_create_folder', () => folderProject);
    const project = await act('/home/u/link-to-work/');
    await flushPromises();
    expect(project?.id).toBe(7);
    expect(shell.callsOf('scan_folders').map((args) => args.folders)).toEqual([['/home/u/work']]);
    expect(useProjectsStore().folderProjectOf('/home/u/work')?.id).toBe(7);
    expect(useProjectsStore().active?.id).toBe(active);
  });
});

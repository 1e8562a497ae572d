import { flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { useProjectsStore } from '../../src/stores/projects';
import { useRepoIndexStore } from '../../src/stores/repoIndex';
import { useSettingsStore } from '../../src/stores/settings';
import type { Project } from '../../src/schemas';
import { repoEntry } from '../support/entries';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
  shell.on('scan_folders', () => null);
  shell.on('cancel_operation', () => true);
  shell.on('projects', () => []);
  shell.on('list_repositories', () => []);
});

const folderProject = (id: number, folder: string): Project => ({
  id,
  name: folder,
  kind: 'folder',
  folder,
  members: [],
  pinned: false,
  openedAt: null,
  lastRepository: null,
  createdAt: 0,
  updatedAt: 0,
});
let seq = 0;
const page = (data: unknown) => ({ kind: 'page', seq: seq++, data });

function withProjects(...folders: string[]) {
  const projects = useProjectsStore();
  projects.projects = folders.map((folder, at) => folderProject(at + 1, folder));
  return projects;
}

describe('the folder scan', () => {
  it('queues only folders that are new to the running scan, and shows them queued at once', async () => {
    withProjects('/a', '/b');
    const repoIndex = useRepoIndexStore();
    repoIndex.startScan(['/a']);
    repoIndex.startScan(['/a', '/b']);
    const scan = repoIndex.scan;
    expect(scan.kind === 'scanning' && [...scan.folders]).toEqual([
      ['/a', 'queued'],
      ['/b', 'queued'],
    ]);
    shell.channelOf('scan_folders').send({ kind: 'done' });
    await flushPromises();
    // The queue forms the next scan, once.
    expect(shell.callsOf('scan_folders').map((args) => args.folders)).toEqual([['/a'], ['/b']]);
  });

  it('drops a queued folder whose project was deleted before the running scan ended', async () => {
    const projects = withProjects('/a', '/b');
    const repoIndex = useRepoIndexStore();
    repoIndex.startScan(['/a']);
    repoIndex.startScan(['/b']);
    projects.projects = projects.projects.filter((project) => project.folder !== '/b');
    shell.channelOf('scan_folders').send({ kind: 'done' });
    await flushPromises();
    expect(shell.callsOf('scan_folders')).toHaveLength(1);
    expect(repoIndex.isScanning).toBe(false);
  });

  it('keeps the larger found count and writes lastScanAt when stopped, with no banner and no queue', async () => {
    withProjects('/a', '/b');
    const repoIndex = useRepoIndexStore();
    const settings = useSettingsStore();
    repoIndex.startScan(['/a']);
    repoIndex.startScan(['/b']);
    const channel = shell.channelOf('scan_folders');
    channel.send(page({ kind: 'folder-started', folder: '/a' }));
    channel.send(page({ kind: 'progress', folder: '/a', scanned: 4, found: 3 }));
    channel.send(page({ kind: 'progress', folder: '/a', scanned: 9, found: 1 }));
    const scan = repoIndex.scan;
    expect(scan.kind === 'scanning' && [scan.scanned, scan.found, scan.current]).toEqual([9, 3, '/a']);
    await repoIndex.stopScan();
    await flushPromises();
    expect(repoIndex.scanError).toBeNull();
    expect(settings.values.lastScanAt).toBeGreaterThan(0);
    expect(shell.callsOf('scan_folders')).toHaveLength(1);
  });

  it('shows a failure other than cancelling as the scan error and writes no lastScanAt', async () => {
    withProjects('/a');
    const repoIndex = useRepoIndexStore();
    repoIndex.startScan();
    shell.channelOf('scan_folders').send({ kind: 'error', error: { code: 'internal', message: 'scan_folders is not available yet' } });
    await flushPromises();
    expect(repoIndex.scanError?.message).toBe('scan_folders is not available yet');
    expect(useSettingsStore().values.lastScanAt).toBeNull();
  });
});

describe('loading the list', () => {
  it('keeps the newer list when an older load answers last', async () => {
    const answers: ((list: unknown) => void)[] = [];
    shell.on('list_repositories', () => new Promise((resolve) => answers.push(resolve)));
    const repoIndex = useRepoIndexStore();
    const older = repoIndex.load();
    const newer = repoIndex.load();
    answers[1]!([repoEntry('/new')]);
    await newer;
    expect(repoIndex.loading).toBe(false);
    answers[0]!([repoEntry('/old')]);
    await older;
    expect(repoIndex.entries.map((entry) => entry.path)).toEqual(['/new']);
    expect(repoIndex.loaded).toBe(true);
  });

  it('stays loading while a newer load runs, and ignores the failure of an older one', async () => {
    const answers: { resolve: (list: unknown) => void; reject: (reason: unknown) => void }[] = [];
    shell.on('list_repositories', () => new Promise((resolve, reject) => answers.push({ resolve, reject })));
    const repoIndex = useRepoIndexStore();
    const older = repoIndex.load();
    const newer = repoIndex.load();
    answers[0]!.reject({ code: 'index.database', message: 'locked' });
    await older;
    expect(repoIndex.loading).toBe(true);
    expect(repoIndex.loadError).toBeNull();
    answers[1]!.resolve([repoEntry('/new')]);
    await newer;
    expect([repoIndex.loading, repoIndex.loadError, repoIndex.entries.length]).toEqual([false, null, 1]);
  });
});

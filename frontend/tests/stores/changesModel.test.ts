// The changes model's full reads against the page's real bridge, with the
// shell's side played by the fake shell: diff pages arrive on channels.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { createChangesModel } from '../../src/stores/changes';
import { fileDiff } from '../support/entries';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const file = (path: string) => fileDiff(path);

beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
  shell.on('diff', () => null);
  shell.on('cancel_operation', () => true);
  shell.on('stage_paths', () => null);
});

/** The channel of the latest full read of `kind`'s list. */
function channelOf(kind: 'working-tree' | 'index') {
  const reads = shell.callsOf('diff');
  const at = reads.map((args) => (args.target as { kind: string }).kind).lastIndexOf(kind);
  return shell.channelOf('diff', at);
}

const page = (seq: number, paths: string[], totalFiles: number) => ({
  kind: 'page',
  seq,
  data: { additions: 0, deletions: 0, totalFiles, files: paths.map(file) },
});

describe('a full read of a long list', () => {
  it('counts every file from the first page and acts on all of them only once all arrived', async () => {
    const model = createChangesModel({ root: () => '/r' });
    model.load();
    await flush();
    const unstaged = channelOf('working-tree');
    unstaged.send(page(0, ['a', 'b'], 5));
    await flush();
    expect(model.unstaged.value.files.map((entry) => entry.path)).toEqual(['a', 'b']);
    expect(model.unstagedCount.value).toBe(5);
    expect(model.partial('unstaged')).toBe(true);
    expect(await model.stageAll()).toBe(false);
    expect(shell.callsOf('stage_paths')).toHaveLength(0);

    // Pages sent back to back land together, in order.
    unstaged.send(page(1, ['c', 'd'], 5));
    unstaged.send(page(2, ['e'], 5));
    unstaged.send({ kind: 'done' });
    await flush();
    expect(model.unstaged.value.files.map((entry) => entry.path)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(model.unstagedCount.value).toBe(5);
    expect(model.partial('unstaged')).toBe(false);
    expect(model.stagedCount.value).toBe(0);
  });

  it('drops the count of a read that failed with files still to come', async () => {
    const model = createChangesModel({ root: () => '/r' });
    model.load();
    await flush();
    const staged = channelOf('index');
    staged.send(page(0, ['a'], 3));
    staged.send({ kind: 'error', error: { code: 'internal', message: 'gone' } });
    await flush();
    expect(model.error.value?.code).toBe('internal');
    expect(model.stagedCount.value).toBe(1);
    expect(model.partial('staged')).toBe(false);
  });
});

describe("the message git prepared", () => {
  const context = (preparedMessage: string | null) => ({
    author: 'A <a@b>',
    template: null,
    head: null,
    headMessage: null,
    unborn: false,
    headParents: [],
    operation: 'none',
    otherOperation: null,
    preparedMessage,
  });

  it('follows the offer while untouched, so a merge that ended leaves no message behind', async () => {
    let prepared: string | null = "Merge branch 'main' of /remote";
    shell.on('commit_context', () => context(prepared));
    const model = createChangesModel({ root: () => '/r' });
    await model.loadContext();
    expect(model.draft.value.subject).toBe("Merge branch 'main' of /remote");

    prepared = null;
    await model.loadContext();
    expect(model.draft.value.subject).toBe('');

    prepared = 'Merge again\n\n# Conflicts:\n#\tf.txt';
    await model.loadContext();
    model.setDraft({ subject: 'My own words' });
    prepared = null;
    await model.loadContext();
    expect(model.draft.value.subject).toBe('My own words');
  });
});

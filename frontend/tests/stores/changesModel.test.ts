// The changes model's full reads against the page's real bridge, with the
// shell's side played by the fake shell: diff instalments arrive on channels.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { createChangesModel } from '../../src/stores/changes';
import { useToastsStore } from '../../src/stores/toasts';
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

    // Instalments sent back to back land together, in order.
    unstaged.send(page(1, ['c', 'd'], 5));
    unstaged.send(page(2, ['e'], 5));
    unstaged.send({ kind: 'done' });
    await flush();
    expect(model.unstaged.value.files.map((entry) => entry.path)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(model.unstagedCount.value).toBe(5);
    expect(model.partial('unstaged')).toBe(false);
    expect(model.stagedCount.value).toBe(0);
  });

  it('stages all but the conflicts, and says how many it left', async () => {
    const model = createChangesModel({ root: () => '/r' });
    model.load();
    await flush();
    const unstaged = channelOf('working-tree');
    unstaged.send({
      kind: 'page',
      seq: 0,
      data: { additions: 0, deletions: 0, totalFiles: 3, files: [file('a'), fileDiff('m', { status: 'unmerged' }), file('b')] },
    });
    unstaged.send({ kind: 'done' });
    channelOf('index').send({ kind: 'done' });
    await flush();
    expect(await model.stageAll()).toBe(true);
    expect(shell.callsOf('stage_paths')).toEqual([{ repo: '/r', paths: ['a', 'b'], opId: expect.any(String) }]);
    expect(useToastsStore().toasts.map((toast) => [toast.key, toast.params])).toEqual([['changes.conflictsLeft', { n: 1 }]]);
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

describe('the hunks of the lists', () => {
  const hunk = (text: string) => ({
    oldStart: 1,
    oldLines: 1,
    newStart: 1,
    newLines: 1,
    header: '',
    lines: [{ kind: 'added' as const, oldNumber: null, newNumber: 1, text, spans: [], noNewline: false }],
  });
  const withHunk = (path: string, text: string) => fileDiff(path, { hunks: [hunk(text)] });
  const textOf = (file: { hunks: readonly { lines: readonly { text: string }[] }[] } | null | undefined) => file?.hunks[0]?.lines[0]?.text;

  async function loaded(paths: string[]) {
    const model = createChangesModel({ root: () => '/r' });
    model.load();
    await flush();
    channelOf('working-tree').send(page(0, paths, paths.length));
    channelOf('working-tree').send({ kind: 'done' });
    channelOf('index').send({ kind: 'done' });
    return model;
  }

  const names = (count: number) => Array.from({ length: count }, (_, n) => `f${String(n).padStart(2, '0')}`);

  it('reads the lists without them, the shown file and its neighbours by path; a reload by path brings its own', async () => {
    const answers: Record<string, string> = {};
    shell.on('diff_paths', (args) => ({
      files: (args.paths as string[]).map((path) => withHunk(path, answers[path] ?? path)),
      additions: 1,
      deletions: 1,
    }));
    const paths = names(45);
    const model = await loaded(paths);
    expect(shell.callsOf('diff').map((args) => (args.options as { hunks?: boolean }).hunks)).toEqual([false, false]);
    // The first file is selected as the list arrives; it comes with the 40 after it.
    await flush();
    expect(model.selected.value).toEqual({ list: 'unstaged', path: 'f00' });
    await flush();
    expect(shell.callsOf('diff_paths')).toHaveLength(1);
    expect(shell.callsOf('diff_paths')[0]).toMatchObject({ paths: paths.slice(0, 41), target: { kind: 'working-tree', base: 'index' } });
    expect(model.diffPending.value).toBe(false);
    expect(textOf(model.selectedFile.value)).toBe('f00');

    // A neighbour is there at once.
    model.select('unstaged', 'f01');
    expect(model.diffPending.value).toBe(false);
    expect(textOf(model.selectedFile.value)).toBe('f01');

    // A file beyond them waits for its own answer, which brings only the neighbours still missing.
    model.select('unstaged', 'f44');
    expect(model.diffPending.value).toBe(true);
    await flush();
    expect(shell.callsOf('diff_paths').at(-1)!.paths).toEqual(['f44', 'f41', 'f42', 'f43']);
    expect(textOf(model.selectedFile.value)).toBe('f44');

    // The file changed on disk: the reload by path answers it with its hunks, and nothing more is asked.
    answers.f44 = 'f44 after the edit';
    const asked = shell.callsOf('diff_paths').length;
    model.requestReload('unstaged', { kind: 'paths', paths: ['f44'] });
    await model.settled();
    await flush();
    expect(shell.callsOf('diff_paths')).toHaveLength(asked + 1);
    expect(textOf(model.selectedFile.value)).toBe('f44 after the edit');
    expect(model.diffPending.value).toBe(false);
  });

  it('reads every file for find, asking only for those still missing', async () => {
    shell.on('diff_paths', (args) => ({
      files: (args.paths as string[]).map((path) => withHunk(path, `text of ${path}`)),
      additions: 1,
      deletions: 1,
    }));
    const paths = names(60);
    const model = await loaded(paths);
    await flush();
    const last = model.unstaged.value.files.at(-1)!;
    expect(model.hunksOf('unstaged', last)).toEqual([]);
    model.readAllHunks();
    expect(model.readingAllHunks.value).toBe(true);
    await flush();
    expect(model.readingAllHunks.value).toBe(false);
    expect(shell.callsOf('diff_paths').at(-1)!.paths).toEqual(paths.slice(41));
    expect(model.unstaged.value.files.map((entry) => textOf({ hunks: model.hunksOf('unstaged', entry) }))).toEqual(
      paths.map((path) => `text of ${path}`),
    );
  });
});

describe('the queue of writes', () => {
  // What git holds per list; diff_paths answers from it, as the back end would,
  // and keeps its answers on the work tree back while they are held.
  let inGit: Record<'working-tree' | 'index', Set<string>>;
  let heldAnswers: (() => void)[] | null;
  const paths = (files: readonly { path: string }[]) => files.map((entry) => entry.path);

  beforeEach(() => {
    inGit = { 'working-tree': new Set(['a', 'b', 'c']), index: new Set() };
    heldAnswers = null;
    shell.on('diff_paths', (args) => {
      const kind = (args.target as { kind: 'working-tree' | 'index' }).kind;
      const answer = { files: (args.paths as string[]).filter((path) => inGit[kind].has(path)).map(file), additions: 0, deletions: 0 };
      const held = heldAnswers;
      return kind === 'working-tree' && held ? new Promise((resolve) => held.push(() => resolve(answer))) : answer;
    });
  });

  function deferred() {
    const calls: { resolve: (value: unknown) => void; reject: (reason: unknown) => void }[] = [];
    const handler = () => new Promise((resolve, reject) => calls.push({ resolve, reject }));
    return { calls, handler };
  }

  it('moves a staged file at once, keeps the selection in its place, and holds the move until a read after the write', async () => {
    const model = createChangesModel({ root: () => '/r' });
    model.load();
    await flush();
    // The unstaged list's full read is still running when the write starts.
    channelOf('working-tree').send(page(0, ['a', 'b', 'c'], 3));
    channelOf('index').send({ kind: 'done' });
    await flush();
    model.select('unstaged', 'b');
    const write = deferred();
    shell.on('stage_paths', write.handler);

    const staged = model.stage(['b']);
    expect(paths(model.unstaged.value.files)).toEqual(['a', 'c']);
    expect(paths(model.staged.value.files)).toEqual(['b']);
    expect(model.selected.value).toEqual({ list: 'unstaged', path: 'c' });
    await flush();
    expect(shell.callsOf('stage_paths')).toEqual([{ repo: '/r', paths: ['b'], opId: expect.any(String) }]);

    // git did not stage it after all (a filter, a hook): the reads after the write tell.
    heldAnswers = [];
    write.calls[0]!.resolve(null);
    expect(await staged).toBe(true);
    // The read begun before the write ends with b unstaged: it confirms nothing.
    channelOf('working-tree').send({ kind: 'done' });
    await flush();
    expect(paths(model.unstaged.value.files)).toEqual(['a', 'c']);
    expect(paths(model.staged.value.files)).toEqual(['b']);

    for (const answer of heldAnswers) answer();
    await model.settled();
    expect(paths(model.unstaged.value.files)).toEqual(['a', 'b', 'c']);
    expect(paths(model.staged.value.files)).toEqual([]);
    expect(model.selected.value).toEqual({ list: 'unstaged', path: 'c' });
  });

  it("drops a failed write's move and every write queued behind it, which never runs", async () => {
    const model = createChangesModel({ root: () => '/r' });
    model.load();
    await flush();
    channelOf('working-tree').send(page(0, ['a', 'b', 'c'], 3));
    channelOf('working-tree').send({ kind: 'done' });
    channelOf('index').send({ kind: 'done' });
    await flush();
    const write = deferred();
    shell.on('stage_paths', write.handler);

    const first = model.stage(['a']);
    const second = model.stage(['b']);
    expect(paths(model.staged.value.files)).toEqual(['a', 'b']);
    expect(model.writing.value).toBe(true);
    await flush();
    write.calls[0]!.reject({ code: 'git.cli_failed', message: 'index.lock exists' });
    expect([await first, await second]).toEqual([false, false]);
    await model.settled();

    expect(shell.callsOf('stage_paths')).toHaveLength(1);
    expect(model.failed.value).toEqual({ kind: 'stage', files: 1, path: 'a' });
    expect(model.actionError.value?.code).toBe('git.cli_failed');
    expect(paths(model.unstaged.value.files)).toEqual(['a', 'b', 'c']);
    expect(paths(model.staged.value.files)).toEqual([]);
    expect(model.writing.value).toBe(false);
  });
});

describe('the message git prepared', () => {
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

describe('what the commit box offers and allows', () => {
  const context = (preparedMessage: string | null) => ({
    author: 'A <a@b>',
    template: null,
    head: 'h1',
    headMessage: 'first',
    unborn: false,
    headParents: [],
    operation: preparedMessage === null ? 'none' : 'merge',
    otherOperation: null,
    preparedMessage,
  });

  it('forgets the context and its untouched offer until read again, and keeps typed text', async () => {
    shell.on('commit_context', () => context("Merge branch 'side'"));
    const model = createChangesModel({ root: () => '/r' });
    await model.loadContext();
    model.forgetContext();
    expect(model.context.value).toBeNull();
    expect(model.draft.value.subject).toBe('');
    await model.loadContext();
    expect(model.draft.value.subject).toBe("Merge branch 'side'");
    model.setDraft({ subject: 'My own words' });
    model.forgetContext();
    expect(model.draft.value.subject).toBe('My own words');
  });

  it('refuses a commit while a path is unmerged, and allows it once none is', async () => {
    const model = createChangesModel({ root: () => '/r' });
    model.load();
    await flush();
    const listed = (unstaged: ReturnType<typeof file>[]) => {
      channelOf('working-tree').send({
        kind: 'page',
        seq: 0,
        data: { additions: 0, deletions: 0, totalFiles: unstaged.length, files: unstaged },
      });
      channelOf('working-tree').send({ kind: 'done' });
      channelOf('index').send(page(0, ['staged.txt'], 1));
      channelOf('index').send({ kind: 'done' });
    };
    listed([fileDiff('merge.txt', { status: 'unmerged' }), file('other.txt')]);
    await flush();
    model.setDraft({ subject: 'Done' });
    expect(model.canCommit.value).toBe(false);
    model.requestReload('unstaged', { kind: 'full' });
    model.requestReload('staged', { kind: 'full' });
    await flush();
    listed([file('other.txt')]);
    await flush();
    expect(model.canCommit.value).toBe(true);
  });
});

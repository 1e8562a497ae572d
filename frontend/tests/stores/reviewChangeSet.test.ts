// The review store's own change set and its file filters.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { watch } from 'vue';
import type { FileDiff } from '../../src/schemas';
import { FILES_PER_FRAME } from '../../src/stores/diffPages';
import { useRepoStore } from '../../src/stores/repo';
import { hiddenByFilters } from '../../src/stores/review/filters';
import { useReviewStore } from '../../src/stores/review/store';
import { startSettings, useSettingsStore } from '../../src/stores/settings';
import { answerRepositoryOpen, installFakeShell, type FakeShell } from '../support/fakeShell';
import { closeRepositoryAfterEach } from '../support/repository';
import { fileDiff } from '../support/entries';

let shell: FakeShell;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const file = (path: string, extra: Partial<FileDiff> = {}) => fileDiff(path, { deletions: 0, ...extra });

beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
  answerRepositoryOpen(shell);
  shell.on('diff', () => null);
});
closeRepositoryAfterEach();

describe('review change set', () => {
  it('streams the files of a comparison target and drops pages of a replaced one', async () => {
    await useRepoStore().open('/r');
    const review = useReviewStore();
    review.setComparisonTarget({ kind: 'range', from: 'main', to: 'topic', threeDot: true });
    const first = shell.channelOf('diff');
    review.setComparisonTarget({ kind: 'range', from: 'topic', to: 'main', threeDot: true });
    const second = shell.channelOf('diff');
    expect(shell.callsOf('diff').at(-1)!.target).toEqual({ kind: 'range', from: 'topic', to: 'main', threeDot: true });

    first.send({ kind: 'page', seq: 0, data: { additions: 9, deletions: 9, totalFiles: 1, files: [file('old.txt')] } });
    second.send({
      kind: 'page',
      seq: 0,
      data: { additions: 1, deletions: 0, totalFiles: 2, files: [file('a.txt'), file('package-lock.json')] },
    });
    second.send({ kind: 'done' });
    await flush();
    expect(review.changeSet).toMatchObject({ loading: false, additions: 1, totalFiles: 2 });
    expect(review.files.map((f) => f.path)).toEqual(['a.txt', 'package-lock.json']);
    expect(review.filteredFiles.map((f) => f.path)).toEqual(['a.txt']);

    review.setComparisonTarget(null);
    expect(review.changeSet).toBeNull();
  });

  it('applies pages that arrive back to back in one update, and all of them before the end', async () => {
    await useRepoStore().open('/r');
    const review = useReviewStore();
    review.setComparisonTarget({ kind: 'range', from: 'main', to: 'topic', threeDot: true });
    const channel = shell.channelOf('diff');
    const updates: number[] = [];
    watch(
      () => review.files,
      (files) => updates.push(files.length),
      { flush: 'sync' },
    );

    const page = (seq: number, paths: string[]) =>
      channel.send({
        kind: 'page',
        seq,
        data: { additions: seq + 1, deletions: 0, totalFiles: 5, files: paths.map((path) => file(path)) },
      });
    page(0, ['a', 'b']);
    page(1, ['c']);
    await flush();
    expect(updates).toEqual([3]);
    expect(review.changeSet).toMatchObject({ loading: true, additions: 2, totalFiles: 5 });

    page(2, ['d', 'e']);
    channel.send({ kind: 'done' });
    await flush();
    expect(review.files.map((f) => f.path)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(review.changeSet).toMatchObject({ loading: false, additions: 3 });
  });

  it('applies a burst of pages a share a frame, and ends loading once all are in', async () => {
    await useRepoStore().open('/r');
    const review = useReviewStore();
    review.setComparisonTarget({ kind: 'range', from: 'main', to: 'topic', threeDot: false });
    const channel = shell.channelOf('diff');
    const updates: [number, boolean][] = [];
    watch(
      () => review.changeSet,
      (set) => updates.push([set?.files.length ?? 0, set?.loading ?? false]),
      { flush: 'sync' },
    );
    const size = FILES_PER_FRAME * 0.6;
    for (let seq = 0; seq < 3; seq++) {
      const files = Array.from({ length: size }, (_, at) => file(`${seq}/${at}`));
      channel.send({ kind: 'page', seq, data: { additions: 0, deletions: 0, totalFiles: size * 3, files } });
    }
    channel.send({ kind: 'done' });
    await vi.waitFor(() => expect(review.changeSet?.loading).toBe(false));
    expect(updates).toEqual([
      [size, true],
      [size * 2, true],
      [size * 3, true],
      [size * 3, false],
    ]);
  });
});

describe('the review pins', () => {
  it('make the review read the range from the diff base to the range end or HEAD, and clearing the base drops it', async () => {
    await useRepoStore().open('/r');
    const review = useReviewStore();
    const range = (from: string, to: string) => ({ kind: 'range', from, to, threeDot: false });
    const steps: [string, () => void, object | null][] = [
      ['a diff base', () => review.setDiffBase('b'.repeat(40)), range('b'.repeat(40), 'HEAD')],
      ['then a range end', () => review.setRangeEnd('e'.repeat(40)), range('b'.repeat(40), 'e'.repeat(40))],
      ['the range end cleared', () => review.setRangeEnd(null), range('b'.repeat(40), 'HEAD')],
      ['a range end with no base', () => (review.setDiffBase(null), review.setRangeEnd('e'.repeat(40))), null],
    ];
    for (const [step, act, target] of steps) {
      act();
      expect(review.chosenTarget, step).toEqual(target);
      if (target) expect(shell.callsOf('diff').at(-1)!.target, step).toEqual(target);
    }
    expect([review.diffBase, review.rangeEnd]).toEqual([null, 'e'.repeat(40)]);

    // Another repository drops the pins with its target.
    review.setDiffBase('b'.repeat(40));
    await useRepoStore().open('/other');
    expect([review.diffBase, review.rangeEnd, review.chosenTarget]).toEqual([null, null, null]);
  });
});

describe('review filters', () => {
  it('keep the session choice when another setting changes, and take new defaults when those change', async () => {
    const settings = useSettingsStore();
    await startSettings(settings);
    const review = useReviewStore();
    review.setFilter('hideGenerated', !settings.values.hideByDefault.generated);
    const chosen = { ...review.filters };
    await settings.update('paneSizes', { ...settings.values.paneSizes, files: 300 });
    await flush();
    expect(review.filters).toEqual(chosen);
    await settings.update('hideByDefault', { ...settings.values.hideByDefault, tests: !settings.values.hideByDefault.tests });
    await flush();
    const hide = settings.values.hideByDefault;
    expect(review.filters).toEqual({ hideGenerated: hide.generated, hideLockfiles: hide.lockfiles, hideTests: hide.tests });
  });
});

describe('hiddenByFilters', () => {
  const all = { hideGenerated: true, hideLockfiles: true, hideTests: true };
  const none = { hideGenerated: false, hideLockfiles: false, hideTests: false };
  const cases: [string, FileDiff, typeof all, boolean][] = [
    ['a lock file in a folder', file('web/yarn.lock'), { ...none, hideLockfiles: true }, true],
    ['a lock file is not hidden as generated', file('Cargo.lock', { isGenerated: true }), { ...none, hideGenerated: true }, false],
    ['a name that only ends like a lock file', file('my-yarn.lock'), all, false],
    ['a generated file', file('dist/app.js', { isGenerated: true }), { ...none, hideGenerated: true }, true],
    ['a test file', file('src/a.test.ts', { isTest: true }), { ...none, hideTests: true }, true],
    ['a test file with tests shown', file('src/a.test.ts', { isTest: true }), { ...all, hideTests: false }, false],
  ];
  it.each(cases)('%s', (_name, input, filters, hidden) => expect(hiddenByFilters(input, filters)).toBe(hidden));
});

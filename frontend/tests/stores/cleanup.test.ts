import { flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { describe, expect, it } from 'vitest';
import { keptGroups, restoreCommands, useCleanupStore, type CleanupRow } from '../../src/stores/cleanup';
import type { DeleteOutcome } from '../../src/schemas';
import { useOperationsStore } from '../../src/stores/operations';
import { useRepoStore } from '../../src/stores/repo';
import { useToastsStore } from '../../src/stores/toasts';
import { answerRepositoryOpen, installFakeShell } from '../support/fakeShell';
import { closeRepositoryAfterEach } from '../support/repository';

const outcome = (name: string, deleted: boolean, reason: DeleteOutcome['reason'] = null, message: string | null = null): DeleteOutcome => ({
  name,
  deleted,
  reason: deleted ? null : reason,
  message,
  worktreeRemoved: false,
});

const row = (name: string, tip: string): CleanupRow => ({
  name,
  tip,
  reason: 'merged',
  remote: null,
  worktree: null,
  locked: false,
  committedAt: null,
  warn: false,
});

describe('clean-up reports', () => {
  it('group kept branches by reason in the order of their first members, naming three and counting the rest', () => {
    const groups = keptGroups([
      outcome('a', false, 'failed', 'error: a'),
      outcome('m', false, 'moved'),
      outcome('b', false, null, 'error: b'),
      outcome('done', true),
      outcome('c', false, 'failed'),
      outcome('d', false, 'failed', 'error: d'),
      outcome('e', false, 'failed'),
    ]);
    expect(groups.map((group) => [group.reason, group.n, group.names])).toEqual([
      ['failed', 5, 'a, b, c +2'],
      ['moved', 1, 'm'],
    ]);
    expect(groups[0]!.output).toBe('a: error: a\nb: error: b\nd: error: d');
    expect(groups[1]!.output).toBe('');
  });

  it('a group of one carries its message alone', () => {
    expect(keptGroups([outcome('x', false, 'worktree', 'fatal: locked')])[0]!.output).toBe('fatal: locked');
  });

  it('restore commands quote names a shell would split, at the listed tips', () => {
    const rows = [row('feature/x', 'a'.repeat(40)), row('with space', 'b'.repeat(40)), row('kept', 'c'.repeat(40))];
    const text = restoreCommands([outcome('feature/x', true), outcome('with space', true), outcome('kept', false, 'moved')], rows);
    expect(text).toBe(`git branch feature/x ${'a'.repeat(40)}\ngit branch 'with space' ${'b'.repeat(40)}`);
  });
});

describe('deleting the chosen branches', () => {
  closeRepositoryAfterEach();

  interface Answer {
    resolve: (value: unknown) => void;
    reject: (reason: unknown) => void;
  }

  /** The dialog of repository /r open on one merged branch, its deletion answered by hand. */
  async function chosenBranch() {
    const shell = installFakeShell();
    setActivePinia(createPinia());
    answerRepositoryOpen(shell);
    shell.on('list_worktrees', () => []);
    shell.on('cleanup_candidates', () => ({
      main: 'main',
      candidates: [{ name: 'old', tip: 'a'.repeat(40), reason: 'merged', remote: null, worktree: null }],
    }));
    const deletions: Answer[] = [];
    shell.on('delete_branches', () => new Promise((resolve, reject) => deletions.push({ resolve, reject })));
    await useRepoStore().open('/r');
    const cleanup = useCleanupStore();
    cleanup.open();
    await flushPromises();
    return { shell, cleanup, deletions };
  }

  const running = () => useOperationsStore().operations.map(({ label, cancellable }) => ({ label, cancellable }));

  it.each([
    ['deleted', (answer: Answer) => answer.resolve([outcome('old', true)]), true, [['success', 'cleanup.deleted']]],
    [
      'refused',
      (answer: Answer) => answer.reject({ code: 'git.cli_failed', message: 'git failed', detail: 'fatal: locked' }),
      false,
      [['error', 'cleanup.failed', { message: 'git failed' }, 'fatal: locked']],
    ],
  ])('shows a cancellable clean-up in the status bar while busy, until it is %s', async (_, answer, succeeded, toasts) => {
    const { shell, cleanup, deletions } = await chosenBranch();
    const confirmed = cleanup.confirm();
    await flushPromises();
    expect(shell.callsOf('delete_branches').map((args) => args.branches)).toEqual([[{ name: 'old', tip: 'a'.repeat(40), worktree: null }]]);
    expect(running()).toContainEqual({ label: 'cleaningUp', cancellable: true });
    expect(cleanup.deleting).toBe(true);
    expect(await cleanup.confirm()).toBe(false);

    answer(deletions[0]!);
    expect(await confirmed).toBe(succeeded);
    expect(running()).not.toContainEqual(expect.objectContaining({ label: 'cleaningUp' }));
    expect(cleanup.deleting).toBe(false);
    expect(
      useToastsStore().toasts.map((toast) => [toast.kind, toast.key, ...(toast.kind === 'error' ? [toast.params, toast.output] : [])]),
    ).toEqual(toasts);
  });
});

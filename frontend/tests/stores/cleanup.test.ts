import { describe, expect, it } from 'vitest';
import { keptGroups, restoreCommands, type CleanupRow } from '../../src/stores/cleanup';
import type { DeleteOutcome } from '../../src/schemas';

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

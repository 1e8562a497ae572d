import { describe, expect, it } from 'vitest';
import { diffFromTarget } from '../../src/screens/review/useReviewPaletteCommands';
import type { PickerChoice } from '../../src/stores/picker';

describe('diffFromTarget', () => {
  it.each<[string, PickerChoice, ReturnType<typeof diffFromTarget>]>([
    [
      'a revision, to HEAD',
      { kind: 'revision', rev: 'refs/tags/v1', label: 'v1' },
      { kind: 'range', from: 'refs/tags/v1', to: 'HEAD', threeDot: false },
    ],
    [
      'a typed range as typed',
      { kind: 'range', from: 'main', to: 'feature', threeDot: true },
      { kind: 'range', from: 'main', to: 'feature', threeDot: true },
    ],
    [
      'a worktree by its branch',
      { kind: 'worktree', path: '/w/x', branch: 'x' },
      { kind: 'range', from: 'x', to: 'HEAD', threeDot: false },
    ],
    [
      'a detached worktree from HEAD',
      { kind: 'worktree', path: '/w/y', branch: null },
      { kind: 'range', from: 'HEAD', to: 'HEAD', threeDot: false },
    ],
  ])('%s', (_, choice, target) => {
    expect(diffFromTarget(choice)).toEqual(target);
  });
});

import { describe, expect, it } from 'vitest';
import { joinRepoPath } from '../../src/helpers';
import { firstConflictLine } from '../../src/model/diff/rows';

describe('opening files', () => {
  it.each([
    ['C:\\work\\repo', 'src/main.rs', 'C:\\work\\repo\\src\\main.rs'],
    ['/home/u/repo/', '/a.txt', '/home/u/repo/a.txt'],
    ['/r', 'a/b.txt', '/r/a/b.txt'],
  ])('%s + %s = %s', (root, path, joined) => expect(joinRepoPath(root, path)).toBe(joined));

  it('finds the first conflict marker at the start of a line only', () => {
    const lines = Array.from({ length: 41 }, (_, i) => `line ${i} <<<<<<< not a marker`);
    expect(firstConflictLine([...lines, '<<<<<<< HEAD', 'x', '=======', 'y', '>>>>>>> b'].join('\n'))).toBe(42);
    expect(firstConflictLine('resolved\n')).toBeNull();
  });
});

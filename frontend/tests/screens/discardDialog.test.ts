import { describe, expect, it } from 'vitest';
import { appI18n } from '../../src/i18n';
import type { FileDiff } from '../../src/schemas';
import { discardTexts, namesList } from '../../src/screens/changes/discardDialog';

const t = appI18n.global.t as unknown as (key: string, params?: Record<string, unknown>, plural?: number) => string;
const file = (path: string, status: FileDiff['status']) => ({ path, status }) as FileDiff;

describe('discard confirmation texts', () => {
  it.each([
    [['a'], 'a'],
    [['a', 'b'], 'a and b'],
    [['a', 'b', 'c'], 'a, b and c'],
    [['a', 'b', 'c', 'd', 'e'], 'a, b, c and 2 more'],
  ])('names %j as "%s"', (names, text) => expect(namesList(names, t)).toBe(text));

  it('lists every path, then the untracked clause, then the warning', () => {
    const texts = discardTexts(
      { kind: 'files', files: [file('src/new1.ts', 'added'), file('lib/new2.ts', 'added'), file('a.txt', 'modified')] },
      null,
      t,
    );
    expect(texts.title).toBe('Discard changes to 3 files?');
    expect(texts.body).toBe(
      'The changes to src/new1.ts, lib/new2.ts and a.txt will be undone, and the untracked files new1.ts and new2.ts will be deleted. Discarded changes cannot be recovered.',
    );
    expect(texts.confirm).toBe('Discard 3 files');
  });

  it('speaks of deleting when every file is untracked, and names the repository inside a project', () => {
    const texts = discardTexts({ kind: 'files', files: [file('n.txt', 'added')] }, 'alpha', t);
    expect(texts.title).toBe('Discard changes to 1 file in alpha?');
    expect(texts.body).toBe('n.txt will be deleted. Discarded changes cannot be recovered.');
  });
});

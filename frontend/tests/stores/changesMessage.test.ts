import { describe, expect, it } from 'vitest';
import { buildPatchSelection, isMessageUnchanged, joinMessage, splitMessage, stripCommentLines } from '../../src/stores/changes/message';
import { fileDiff } from '../support/entries';

describe('commit messages', () => {
  it('joins subject and body with one blank line and no outer blank lines', () => {
    expect(joinMessage({ subject: '  Fix it ', body: '\n\nWhy.\n\nMore.\n\n' })).toBe('Fix it\n\nWhy.\n\nMore.');
    expect(joinMessage({ subject: 'Only', body: '  \n' })).toBe('Only');
  });

  it('splits CRLF text at its first line and reads a template without comments', () => {
    expect(splitMessage('Subject\r\n\r\nBody\r\n')).toEqual({ subject: 'Subject', body: 'Body' });
    expect(stripCommentLines('# hint\nTitle\n  # indented hint\n\nBody\n')).toBe('Title\n\nBody');
    expect(isMessageUnchanged({ subject: 'Title', body: 'Body' }, '# hint\nTitle\n\nBody')).toBe(true);
    expect(isMessageUnchanged({ subject: 'Title!', body: '' }, 'Title')).toBe(false);
  });
});

describe('the patch selection', () => {
  const file = fileDiff('a.txt', {
    additions: 2,
    hunks: [
      {
        oldStart: 1,
        oldLines: 2,
        newStart: 1,
        newLines: 3,
        header: '@@ -1,2 +1,3 @@',
        lines: [
          { kind: 'context', oldNumber: 1, newNumber: 1, text: 'keep', spans: [], noNewline: false },
          { kind: 'removed', oldNumber: 2, newNumber: null, text: 'old', spans: [], noNewline: false },
          { kind: 'added', oldNumber: null, newNumber: 2, text: 'new', spans: [], noNewline: false },
          { kind: 'added', oldNumber: null, newNumber: 3, text: 'more', spans: [], noNewline: true },
        ],
      },
    ],
  });
  const chosen = (keys: Set<string> | null) => buildPatchSelection(file, keys).hunks[0]!.lines.map((line) => line.selected);

  it('sends every line and chooses only changed lines among the keys', () => {
    expect(chosen(new Set(['0:0', '0:2']))).toEqual([false, false, true, false]);
    expect(chosen(null)).toEqual([false, true, true, true]);
    expect(buildPatchSelection(file, null).hunks[0]!.lines[3]!.noNewline).toBe(true);
  });
});

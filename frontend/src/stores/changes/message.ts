// Commit messages as the commit box edits them, and the line selection that
// apply_selection takes.
import type { Arg } from '../../client/args';
import type { FileDiff } from '../../schemas';

export interface CommitDraft {
  subject: string;
  body: string;
  amend: boolean;
  signoff: boolean;
}

export const emptyDraft = (): CommitDraft => ({ subject: '', body: '', amend: false, signoff: false });

export function joinMessage(draft: Pick<CommitDraft, 'subject' | 'body'>): string {
  const subject = draft.subject.trim();
  const body = draft.body.trim();
  return body === '' ? subject : `${subject}\n\n${body}`;
}

export function stripCommentLines(text: string): string {
  return text
    .split('\n')
    .filter((line) => !line.trimStart().startsWith('#'))
    .join('\n')
    .trim();
}

export function splitMessage(text: string): { subject: string; body: string } {
  const lines = text.replace(/\r\n/g, '\n').split('\n');
  return { subject: lines[0] ?? '', body: lines.slice(1).join('\n').trim() };
}

/** Whether the draft is empty or still the offered message, comment lines aside. */
export function isMessageUnchanged(draft: Pick<CommitDraft, 'subject' | 'body'>, offered: string | null): boolean {
  const joined = joinMessage(draft);
  return joined === '' || stripCommentLines(joined) === stripCommentLines(joinMessage(splitMessage(offered ?? '')));
}

/** Subject length in code points, as the over-length warning counts it. */
export const subjectLength = (subject: string) => [...subject].length;
export const SUBJECT_LIMIT = 72;

export const selectionKey = (hunkIndex: number, lineIndex: number) => `${hunkIndex}:${lineIndex}`;

export type PatchSelection = Arg<'apply_selection', 'selection'>;

/** Every hunk and line of the shown file; `keys` null chooses every changed line. */
export function buildPatchSelection(file: FileDiff, keys: ReadonlySet<string> | null): PatchSelection {
  return {
    path: file.path,
    status: file.status,
    lossy: file.isLossy,
    hunks: file.hunks.map((hunk, hunkIndex) => ({
      oldStart: hunk.oldStart,
      oldLines: hunk.oldLines,
      newStart: hunk.newStart,
      newLines: hunk.newLines,
      lines: hunk.lines.map((line, lineIndex) => ({
        kind: line.kind,
        text: line.text,
        noNewline: line.noNewline,
        selected: line.kind !== 'context' && (keys === null || keys.has(selectionKey(hunkIndex, lineIndex))),
      })),
    })),
  };
}

/** The keys of every changed line of one hunk. */
export function hunkKeys(file: FileDiff, hunkIndex: number): string[] {
  const hunk = file.hunks[hunkIndex];
  if (!hunk) return [];
  return hunk.lines.flatMap((line, lineIndex) => (line.kind === 'context' ? [] : [selectionKey(hunkIndex, lineIndex)]));
}

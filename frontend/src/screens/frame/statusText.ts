// The status bar's texts that follow from a few plain values: the running
// operation's line and the key hints of each situation.
import { homeRelative } from '../../helpers';
import type { OperationEntry } from '../../stores/operations';

/** vue-i18n's `t` with named values and a plural count. */
export type Translate = (key: string, named: Record<string, unknown>, plural: number) => string;

/** What the open repository gives every operation's message unless the entry says otherwise. */
export interface OperationDefaults {
  name?: string;
  hash?: string;
  folder?: string;
  target?: string;
  a?: string;
  b?: string;
}

/**
 * The line of a running operation: its `operations` message filled with the
 * defaults and its own parameters, pluralised by its total, and its latest
 * progress line after " · ". Folders under the home folder start with "~".
 */
export function operationText(entry: OperationEntry, defaults: OperationDefaults, t: Translate, home: string | null): string {
  const count = entry.total ?? 1;
  const params: Record<string, unknown> = { n: count, ...defaults, ...entry.params };
  if (typeof params.folder === 'string') params.folder = homeRelative(params.folder, home);
  const text = t(`operations.${entry.label}`, params, count).trim();
  return entry.detail ? `${text} · ${entry.detail}` : text;
}

/** What the changes view's line of one repository is read from. */
export interface ChangesLineState {
  /** The operation in progress ("merge", "rebase", "cherry-pick", "revert"), or "none". */
  operation: string;
  conflicts: number;
  failed: { kind: 'stage' | 'unstage' | 'discard' | 'commit'; files: number } | null;
  readFailed: boolean;
  loading: boolean;
  empty: boolean;
  unstaged: number;
  staged: number;
  /** The short hash the commit draft amends, or null. */
  amending: string | null;
}

/**
 * The changes view's line: an operation in progress with its conflicts, else
 * the lists' state. Conflicts that no operation holds (a stash pop that
 * stopped on them) are files of the lists, not an operation in progress.
 */
export function changesLine(state: ChangesLineState, t: Translate): string {
  if (state.operation !== 'none') {
    const operation = t(`sequencer.operations.${state.operation}`, {}, 1);
    const n = state.conflicts;
    return n > 0 ? t('statusBar.operationInProgress', { operation, n }, n) : t('statusBar.operationClean', { operation }, 1);
  }
  const failed = state.failed;
  if (failed?.kind === 'commit') return t('statusBar.commitFailed', {}, 1);
  if (failed) return t('statusBar.writeFailed', { action: t(`statusBar.writeKinds.${failed.kind}`, {}, 1), n: failed.files }, failed.files);
  if (state.readFailed) return t('statusBar.changesFailed', {}, 1);
  if (state.loading) return t('statusBar.loadingChanges', {}, 1);
  if (state.empty) return t('statusBar.workingTreeClean', {}, 1);
  const counts = t('statusBar.changes', { unstaged: state.unstaged, staged: state.staged }, state.staged);
  return state.amending ? `${counts} · ${t('statusBar.amending', { hash: state.amending }, 1)}` : counts;
}

/** Which network command a cancellable operation runs, for "cancel {what}"; null: Escape does not stop it. */
export function cancelledCommand(label: string): 'push' | 'pull' | 'fetch' | null {
  if (label === 'pushing' || label === 'pushingTag' || label === 'deletingOnRemote') return 'push';
  if (label === 'pulling' || label === 'pullingRebase') return 'pull';
  if (label === 'fetching' || label === 'fetchingPrune') return 'fetch';
  return null;
}

export type HintSituation =
  | 'cancellable'
  | 'overview'
  | 'projectChanges'
  | 'projectClean'
  | 'review'
  | 'compare'
  | 'worktrees'
  | 'settings'
  | 'conflicts'
  | 'changesEmpty'
  | 'changes'
  | 'graph'
  | 'closed';

/**
 * A hint: an action id (its current keys), a key text as it stands, or a key
 * named by a `statusBar` message; and the word after it, a `statusBar` message.
 */
export interface HintSpec {
  action?: string;
  keys?: string;
  keyWord?: string;
  word: string;
}

const palette: HintSpec = { action: 'palette', word: 'commands' };
const commitHints = (amend: boolean): HintSpec[] => [
  { keys: 'j/k', word: 'files' },
  { action: 'stage-file', word: 'stage' },
  { action: 'commit', word: amend ? 'amend' : 'commit' },
];

/** The key hints at the right end of the status bar; words are keys of the `statusBar` messages. */
export function hintsFor(situation: HintSituation, amend = false): HintSpec[] {
  switch (situation) {
    case 'cancellable':
      return [palette];
    case 'overview':
      return [{ keys: 'j/k', word: 'repositoryRows' }, { keyWord: 'spaceKey', word: 'select' }, { keys: '↵', word: 'open' }, palette];
    case 'projectChanges':
    case 'changes':
      return commitHints(amend);
    case 'projectClean':
    case 'changesEmpty':
      return [{ action: 'graph-focus', word: 'graph' }, palette];
    case 'review':
      return [
        { keys: 'j/k', word: 'files' },
        { keys: 'n/p', word: 'hunks' },
        { keys: 'r', word: 'markReviewed' },
      ];
    case 'compare':
    case 'graph':
      return [{ keys: 'j/k', word: 'commits' }, { keys: '↵', word: 'review' }, palette];
    case 'worktrees':
      return [{ keys: 'j/k', word: 'worktrees' }, { keys: '↵', word: 'open' }, palette];
    case 'settings':
      return [{ keys: 'j/k', word: 'fields' }, { keys: '↵', word: 'edit' }, palette];
    case 'conflicts':
      return [{ keys: 'j/k', word: 'files' }, { action: 'mark-resolved', word: 'markResolved' }, palette];
    case 'closed':
      return [{ keys: '↵', word: 'open' }, palette];
  }
}

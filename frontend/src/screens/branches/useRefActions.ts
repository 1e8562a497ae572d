// What the reference menus, the graph's badges and the sidebar's branch
// lists do with a branch or a tag.
import { nextTick } from 'vue';
import { remoteBranchParts, revisionName, shortHash } from '../../helpers';
import type { Ref } from '../../schemas';
import { useBranchesStore, type RemoteBranch } from '../../stores/branches';
import { useRemotesStore } from '../../stores/remotes';
import { useRepoStore } from '../../stores/repo';
import { stashEntries, useStashStore } from '../../stores/stash';
import { useTabsStore } from '../../stores/tabs';
import { useToastsStore } from '../../stores/toasts';
import { useWorktreesStore } from '../../stores/worktrees';
import { useClipboard } from '../../composables/frame/useClipboard';

export type RefAction =
  | 'checkout'
  | 'createHere'
  | 'newWorktree'
  | 'openWorktree'
  | 'merge'
  | 'rebase'
  | 'compare'
  | 'rename'
  | 'setUpstream'
  | 'push'
  | 'pushTag'
  | 'pullInto'
  | 'fetchRemote'
  | 'delete'
  | 'deleteTag'
  | 'deleteOnRemote'
  | 'copyName';
export type StashAction = 'apply' | 'pop' | 'copyName' | 'copyHash' | 'drop';

/**
 * Splits a remote branch into its remote and branch: by the longest known
 * remote that prefixes it, or, without the remotes list, at the first "/".
 */
export function remoteOfRef(ref: Pick<Ref, 'kind' | 'name'>, remotes: readonly { name: string }[] | null = null): RemoteBranch | null {
  if (ref.kind !== 'remote-branch') return null;
  if (remotes !== null) return remoteBranchParts(ref, remotes);
  const cut = ref.name.indexOf('/');
  return cut > 0 ? { remote: ref.name.slice(0, cut), branch: ref.name.slice(cut + 1) } : null;
}

/** Whether an action on `ref` has to know the remotes before it acts. */
function needsRemotes(action: RefAction, ref: Ref): boolean {
  if (action === 'pullInto' || action === 'fetchRemote' || action === 'deleteOnRemote') return true;
  if (action === 'checkout' || action === 'newWorktree') return ref.kind === 'remote-branch';
  return action === 'delete' && ref.upstream !== null;
}

export function useRefActions() {
  const branches = useBranchesStore();
  const repo = useRepoStore();
  const tabs = useTabsStore();
  const toasts = useToastsStore();
  const remotes = useRemotesStore();
  const stash = useStashStore();
  const worktrees = useWorktreesStore();

  /** Starts loading the remotes list unless it is loaded or loading. */
  function ensureRemotes(): void {
    if (!remotes.loaded && !remotes.loading) void remotes.load();
  }
  const split = (ref: Ref) => remoteOfRef(ref, remotes.loaded ? remotes.remotes : null);

  function checkout(ref: Ref): void {
    if (ref.kind === 'local-branch') {
      if (!ref.isCurrent) void branches.checkout({ kind: 'branch', name: ref.name });
      return;
    }
    const remote = split(ref);
    if (remote) void branches.checkoutRemote(ref.fullName, remote);
    else void branches.checkout({ kind: 'detached', rev: ref.fullName });
  }

  /**
   * The add-worktree dialog for the local branch (for a remote branch, the local one of its name): that
   * branch itself while no worktree holds it, else a new branch from it; a remote branch without a
   * local one gives a new tracking branch of its name.
   */
  function newWorktree(ref: Ref, remote: RemoteBranch | null): void {
    const local =
      ref.kind === 'local-branch'
        ? ref
        : remote
          ? repo.refs.find((entry) => entry.kind === 'local-branch' && entry.name === remote.branch)
          : undefined;
    if (local) {
      worktrees.openAdd(
        local.worktree === null ? { kind: 'existing', branch: local.name } : { kind: 'new', start: local.fullName, name: '', track: false },
      );
    } else if (remote) {
      worktrees.openAdd({ kind: 'new', start: ref.fullName, name: remote.branch, track: true });
    }
  }

  const { copyText } = useClipboard();
  async function copy(text: string, key: string, params: Record<string, unknown>): Promise<void> {
    if (await copyText(text)) toasts.push({ kind: 'success', key, params });
  }
  const copyName = (ref: Ref) => copy(ref.name, 'branches.nameCopied', { name: ref.name });

  function compareWith(ref: Ref): void {
    const current = repo.currentBranch;
    const a = current
      ? { kind: 'revision' as const, rev: current.fullName, label: current.name }
      : { kind: 'revision' as const, rev: 'HEAD', label: 'HEAD' };
    tabs.openComparison(a, { kind: 'revision', rev: ref.fullName, label: ref.name });
  }

  /** Acts at once, or once the remotes are read when the action needs them and the same repository is still open. */
  function run(action: RefAction, ref: Ref): void {
    if (remotes.loaded || !needsRemotes(action, ref)) return act(action, ref);
    const root = repo.root;
    void remotes.load().then(() => {
      if (repo.root === root) act(action, ref);
    });
  }

  function act(action: RefAction, ref: Ref): void {
    const remote = split(ref);
    switch (action) {
      case 'checkout':
        return checkout(ref);
      case 'createHere':
        return branches.ask({ kind: 'create', start: revisionName(ref, repo.refs), startLabel: ref.name });
      case 'newWorktree':
        return newWorktree(ref, remote);
      case 'openWorktree':
        if (ref.worktree !== null) void worktrees.openAsContext(ref.worktree);
        return;
      case 'merge':
        return void branches.merge(revisionName(ref, repo.refs), 'default');
      case 'rebase':
        return void branches.rebase(revisionName(ref, repo.refs));
      case 'compare':
        return compareWith(ref);
      case 'rename':
        return branches.ask({ kind: 'rename', name: ref.name });
      case 'setUpstream':
        return branches.ask({ kind: 'upstream', branch: ref.name, current: ref.upstream });
      case 'push':
        return remotes.ask({ kind: 'push', branch: ref.name });
      case 'pushTag':
        return remotes.ask({ kind: 'pushTag', tag: ref.name });
      case 'pullInto': {
        const into = repo.currentBranch?.name;
        if (remote && into) remotes.ask({ kind: 'pull', branch: into, remote: remote.remote, remoteBranch: remote.branch });
        return;
      }
      case 'fetchRemote':
        if (remote) void remotes.fetch(remote.remote, false);
        return;
      case 'deleteOnRemote':
        if (remote) remotes.ask({ kind: 'deleteOnRemote', remote: remote.remote, branch: remote.branch, tip: ref.target });
        return;
      case 'delete': {
        const upstream = ref.upstream
          ? repo.refs.find((entry) => entry.kind === 'remote-branch' && entry.name === ref.upstream)
          : undefined;
        const parts = upstream ? split(upstream) : null;
        return branches.ask({
          kind: 'delete',
          name: ref.name,
          force: false,
          output: '',
          remote: upstream && parts ? { remote: parts.remote, name: parts.branch, tip: upstream.target } : null,
          alsoRemote: false,
        });
      }
      case 'deleteTag':
        ensureRemotes();
        return branches.ask({ kind: 'deleteTag', name: ref.name });
      case 'copyName':
        return void copyName(ref);
    }
  }

  /** The stash actions of a stash badge, on the listed entry of its hash. */
  function runStash(action: StashAction, ref: Ref): void {
    const entry = stash.stashes.find((candidate) => candidate.hash === ref.target) ?? stashEntries([ref], () => null)[0]!;
    switch (action) {
      case 'apply':
        return void stash.apply(entry);
      case 'pop':
        return void stash.pop(entry);
      case 'copyName':
        return void copyName(ref);
      case 'copyHash':
        return void copy(entry.hash, 'graph.hashCopied', { hash: shortHash(entry.hash) });
      case 'drop':
        stash.openSheet();
        return void nextTick(() => stash.askDrop(entry));
    }
  }

  return { run, runStash, checkout, compareWith, ensureRemotes, remoteOfRef: split };
}

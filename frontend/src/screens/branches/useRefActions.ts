// What the reference menus, the graph's badges and the sidebar's branch
// lists do with a branch or a tag.
import { useI18n } from 'vue-i18n';
import type { Ref } from '../../schemas';
import { useBranchesStore, type RemoteBranch } from '../../stores/branches';
import { useRepoStore } from '../../stores/repo';
import { useTabsStore } from '../../stores/tabs';
import { useToastsStore } from '../../stores/toasts';

export type RefAction = 'checkout' | 'createHere' | 'merge' | 'rebase' | 'compare' | 'rename' | 'setUpstream' | 'delete' | 'deleteTag' | 'copyName';

/**
 * Splits a remote branch into its remote and branch. Without the remotes
 * list at hand the remote is the part before the first "/".
 */
export function remoteOfRef(ref: Pick<Ref, 'kind' | 'name'>): RemoteBranch | null {
  if (ref.kind !== 'remote-branch') return null;
  const cut = ref.name.indexOf('/');
  return cut > 0 ? { remote: ref.name.slice(0, cut), branch: ref.name.slice(cut + 1) } : null;
}

export function useRefActions() {
  const { t } = useI18n();
  const branches = useBranchesStore();
  const repo = useRepoStore();
  const tabs = useTabsStore();
  const toasts = useToastsStore();

  function checkout(ref: Ref): void {
    if (ref.kind === 'local-branch') {
      if (!ref.isCurrent) void branches.checkout({ kind: 'branch', name: ref.name });
      return;
    }
    const remote = remoteOfRef(ref);
    if (remote) void branches.checkoutRemote(ref.fullName, remote);
    else void branches.checkout({ kind: 'detached', rev: ref.fullName });
  }

  async function copyName(ref: Ref): Promise<void> {
    try {
      await navigator.clipboard.writeText(ref.name);
      toasts.push({ kind: 'success', key: 'branches.nameCopied', params: { name: ref.name } });
    } catch {
      toasts.push({ kind: 'error', message: t('graph.clipboardUnavailable') });
    }
  }

  function compareWith(ref: Ref): void {
    const current = repo.currentBranch;
    const a = current ? { kind: 'revision' as const, rev: current.fullName, label: current.name } : { kind: 'revision' as const, rev: 'HEAD', label: 'HEAD' };
    tabs.openComparison(a, { kind: 'revision', rev: ref.fullName, label: ref.name });
  }

  function run(action: RefAction, ref: Ref): void {
    switch (action) {
      case 'checkout':
        return checkout(ref);
      case 'createHere':
        return branches.ask({ kind: 'create', start: ref.name, startLabel: ref.name });
      case 'merge':
        return void branches.merge(ref.name, 'default');
      case 'rebase':
        return void branches.rebase(ref.name);
      case 'compare':
        return compareWith(ref);
      case 'rename':
        return branches.ask({ kind: 'rename', name: ref.name });
      case 'setUpstream':
        return branches.ask({ kind: 'upstream', branch: ref.name, current: ref.upstream });
      case 'delete': {
        const upstream = ref.upstream ? repo.refs.find((entry) => entry.kind === 'remote-branch' && entry.name === ref.upstream) : undefined;
        const split = upstream ? remoteOfRef(upstream) : null;
        return branches.ask({
          kind: 'delete',
          name: ref.name,
          force: false,
          output: '',
          remote: upstream && split ? { remote: split.remote, name: split.branch, tip: upstream.target } : null,
          alsoRemote: false,
        });
      }
      case 'deleteTag':
        return branches.ask({ kind: 'deleteTag', name: ref.name });
      case 'copyName':
        return void copyName(ref);
    }
  }

  return { run, checkout, compareWith, remoteOfRef };
}

// The network operations of the open repository: fetch, pull, push, pushing a
// tag and deleting on a remote. One runs at a time, cancellable, with its
// progress lines in the status bar; a refusal git explains becomes a toast
// with the way out (pull first, push again); a push the user decided on waits
// while another network operation or a project's bulk job runs.
import { computed, shallowRef, watch, type ShallowRef } from 'vue';
import * as client from '../../client';
import type { AppError, StreamHandle } from '../../client';
import type { Arg } from '../../client/args';
import type { OperationOutcome, SyncPage } from '../../schemas';
import { baseName, shellQuote, shortHash } from '../../helpers';
import { armRowMotion } from '../rowMotion';
import { useGraphStore } from '../graph';
import { useOperationsStore } from '../operations';
import { useProjectBulkStore } from '../projectView/bulk';
import { useRepoStore } from '../repo';
import { runOperation, toastFailureAs } from '../runOperation';
import { useSequencerStore } from '../sequencer';
import { useShellStore } from '../shell';
import { useToastsStore, type ToastInput } from '../toasts';
import type { RemotePrompt } from './prompt';

export type PullRequest = Arg<'pull', 'request'>;
export type PushRequest = Arg<'push', 'request'>;

export interface PushOptions {
  amended?: boolean;
  retry?: boolean;
}

/** An upstream "origin/main" as its remote and branch; nothing for a name without "/" or starting with it. */
export function splitUpstream(upstream: string | null | undefined): { remote: string; branch: string } | null {
  if (!upstream) return null;
  const at = upstream.indexOf('/');
  if (at <= 0) return null;
  return { remote: upstream.slice(0, at), branch: upstream.slice(at + 1) };
}

const percent = /(\d{1,3})%/;

/** What a failed network operation says, when it says more than the error's message. */
interface Classified {
  key: string;
  params: Record<string, unknown>;
  action?: { key: string; run: () => void };
}

interface NetworkRun {
  label: string;
  params: Record<string, string>;
  start: (onPage: (page: SyncPage) => void, opId: string) => StreamHandle;
  classify?: (error: AppError) => Classified | null;
}

export function createNetwork(prompt: ShallowRef<RemotePrompt | null>, ask: (next: RemotePrompt) => void) {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const operations = useOperationsStore();
  const toasts = useToastsStore();
  const shell = useShellStore();
  const sequencer = useSequencerStore();

  const inFlight = shallowRef<{ opId: string; handle: StreamHandle } | null>(null);
  const bulk = useProjectBulkStore();
  /** A network operation here or a project's bulk job runs: sync actions refuse, decided pushes wait. */
  const networkBusy = computed(() => inFlight.value !== null || bulk.running);

  /** Runs `action` later only while the repository it was made for is still open. */
  function ifStillOpen(root: string, action: () => void): () => void {
    return () => {
      if (repo.root === root) action();
      else toasts.push({ kind: 'info', key: 'remotes.repositoryChanged', params: { name: baseName(root) } });
    };
  }

  async function network(run: NetworkRun): Promise<SyncPage | null> {
    const root = repo.root;
    if (root === null) return null;
    if (inFlight.value !== null) {
      toasts.push({ kind: 'info', key: 'remotes.busy' });
      return null;
    }
    return runOperation(
      {
        prefix: 'network',
        label: run.label,
        options: { params: run.params, cancellable: true },
        running: (on, opId) => {
          if (!on && inFlight.value?.opId === opId) inFlight.value = null;
        },
        failed: (error) => {
          if (error.code !== 'op.cancelled') {
            const classified = run.classify?.(error) ?? null;
            toastFailureAs(
              error,
              classified ? { key: classified.key, params: classified.params } : { message: error.message },
              classified?.action && { actionKey: classified.action.key, onAction: ifStillOpen(root, classified.action.run) },
            );
          }
          return null;
        },
      },
      async (opId) => {
        let final: SyncPage | null = null;
        const onPage = (page: SyncPage) => {
          if (page.kind !== 'progress') {
            final = page;
            return;
          }
          operations.setDetail(opId, page.line);
          const found = percent.exec(page.line);
          if (found) operations.progress(opId, Math.min(100, Number(found[1])), 100);
        };
        const handle = run.start(onPage, opId);
        inFlight.value = { opId, handle };
        await handle.done;
        return final;
      },
    );
  }

  function cancel(): void {
    void inFlight.value?.handle.cancel();
  }

  const summaryOutput = (page: SyncPage | null): Pick<ToastInput, 'output'> =>
    page?.kind === 'result' && page.summary.length > 0 ? { output: page.summary.join('\n') } : {};

  async function fetch(remote: string | null, prune: boolean): Promise<boolean> {
    const root = repo.root;
    if (root === null) return false;
    const final = await network({
      label: prune ? 'fetchingPrune' : 'fetching',
      params: { remote: remote ?? '' },
      start: (onPage, opId) => client.fetch(root, remote, prune, onPage, opId),
    });
    if (repo.root === root) void repo.refreshRefs();
    if (final === null) return false;
    toasts.push({
      kind: 'success',
      ...(remote ? { key: 'remotes.fetched', params: { remote } } : { key: 'remotes.fetchedAll' }),
      ...summaryOutput(final),
    });
    return true;
  }

  const diverged = /Not possible to fast-forward|Diverging branches can't be fast-forwarded/;

  async function pull(request: PullRequest): Promise<boolean> {
    const root = repo.root;
    if (root === null) return false;
    if (inFlight.value !== null) return (toasts.push({ kind: 'info', key: 'remotes.busy' }), false);
    prompt.value = null;
    const branch = repo.currentBranch?.name ?? 'HEAD';
    const upstream = repo.currentBranch?.upstream ?? '';
    const remote = request.remote ?? splitUpstream(upstream)?.remote ?? '';
    const final = await network({
      label: request.rebase ? 'pullingRebase' : 'pulling',
      params: { branch, remote },
      start: (onPage, opId) => client.pull(root, request, onPage, opId),
      classify: (error) =>
        request.ffOnly && diverged.test(error.detail ?? error.message)
          ? {
              key: 'remotes.pullDiverged',
              params: { branch, upstream },
              action: { key: 'remotes.pullAction', run: () => ask({ kind: 'pull', branch }) },
            }
          : null,
    });
    if (repo.root !== root) return false;
    const outcome: OperationOutcome | null = final?.kind === 'outcome' ? final.outcome : null;
    if (outcome === null) {
      void sequencer.load();
      void repo.refreshRefs();
      return false;
    }
    if (outcome.kind === 'conflicts') {
      // The in-progress banner and conflict list of the changes screen take over from here.
      void repo.refreshRefs();
      await sequencer.absorb(outcome);
      shell.setLayoutMode('changes');
      return true;
    }
    void sequencer.load();
    graph.reloadWalk(outcome.hash);
    toasts.push(
      outcome.kind === 'up-to-date'
        ? { kind: 'info', key: 'remotes.pullUpToDate', params: { branch } }
        : { kind: 'success', key: 'remotes.pulled', params: { branch } },
    );
    return true;
  }

  const rejected = (text: string) => text.includes('[rejected]') && (text.includes('fetch first') || text.includes('non-fast-forward'));

  async function push(request: PushRequest, options: PushOptions = {}): Promise<boolean> {
    const root = repo.root;
    if (root === null) return false;
    if (inFlight.value !== null) return (toasts.push({ kind: 'info', key: 'remotes.busy' }), false);
    prompt.value = null;
    const current = repo.currentBranch?.name ?? null;
    const branch = request.branch ?? current ?? 'HEAD';
    const remote = request.remote || splitUpstream(repo.currentBranch?.upstream)?.remote || 'origin';
    const final = await network({
      label: 'pushing',
      params: { branch, remote },
      start: (onPage, opId) => client.push(root, request, onPage, opId),
      classify: (error) => {
        if (rejected(error.detail ?? error.message)) {
          if (options.amended) return { key: 'remotes.pushRejectedAmend', params: { remote, branch } };
          return {
            key: 'remotes.pushRejected',
            params: { remote, branch },
            ...(branch === current && { action: { key: 'remotes.pullAction', run: () => ask({ kind: 'pull', branch }) } }),
          };
        }
        return options.retry
          ? {
              key: 'remotes.pushFailed',
              params: { remote, branch },
              action: { key: 'remotes.pushAgain', run: () => void push(request, options) },
            }
          : null;
      },
    });
    if (final === null || repo.root !== root) return false;
    void repo.refreshRefs();
    toasts.push({ kind: 'success', key: 'remotes.pushed', params: { branch, remote }, ...summaryOutput(final) });
    return true;
  }

  /**
   * Runs `work` now, or once neither a network operation nor a bulk job runs, unless another repository
   * was opened meanwhile. For pushes the user already decided on, which a busy refusal would silently lose.
   */
  function whenFree(work: () => Promise<boolean>): Promise<boolean> {
    if (!networkBusy.value) return work();
    const root = repo.root;
    toasts.push({ kind: 'info', key: 'remotes.pushWaits' });
    return new Promise((resolve) => {
      const stop = watch(networkBusy, (busy) => {
        if (busy) return;
        stop();
        resolve(repo.root === root ? work() : false);
      });
    });
  }

  const pushWhenFree = (request: PushRequest, options: PushOptions = {}) => whenFree(() => push(request, options));

  async function pushTag(tag: string, remote: string): Promise<boolean> {
    const root = repo.root;
    if (root === null) return false;
    if (inFlight.value !== null) return (toasts.push({ kind: 'info', key: 'remotes.busy' }), false);
    prompt.value = null;
    const request: PushRequest = { remote, branch: null, tag, delete: false, setUpstream: false, forceWithLease: false };
    const final = await network({
      label: 'pushingTag',
      params: { tag, remote },
      start: (onPage, opId) => client.push(root, request, onPage, opId),
    });
    if (final === null || repo.root !== root) return false;
    void repo.refreshRefs();
    toasts.push({ kind: 'success', key: 'remotes.tagPushed', params: { tag, remote } });
    return true;
  }

  async function deleteOnRemote(target: { remote: string; branch?: string; tag?: string; tip?: string }): Promise<boolean> {
    const root = repo.root;
    if (root === null) return false;
    if (inFlight.value !== null) return (toasts.push({ kind: 'info', key: 'remotes.busy' }), false);
    prompt.value = null;
    const { remote, tip } = target;
    const name = target.branch ?? target.tag ?? '';
    const request: PushRequest = {
      remote,
      branch: target.branch ?? null,
      tag: target.tag ?? null,
      delete: true,
      setUpstream: false,
      forceWithLease: false,
    };
    const final = await network({
      label: 'deletingOnRemote',
      params: { name, remote },
      start: (onPage, opId) => client.push(root, request, onPage, opId),
      classify: (error) => ((error.detail ?? '').includes('stale info') ? { key: 'remotes.deleteStale', params: { name, remote } } : null),
    });
    if (final === null || repo.root !== root) return false;
    armRowMotion('branches');
    if (target.branch) repo.patchRefs({ kind: 'delete', fullName: `refs/remotes/${remote}/${target.branch}` });
    void repo.refreshRefs();
    if (tip) {
      const fullRef = target.branch ? `refs/heads/${name}` : `refs/tags/${name}`;
      toasts.push({
        kind: 'success',
        key: 'remotes.deletedOnRemoteWas',
        params: { name, remote, hash: shortHash(tip) },
        output: ['git', 'push', remote, `${tip}:${fullRef}`].map(shellQuote).join(' '),
        actionKey: 'toast.showCommand',
      });
    } else {
      toasts.push({ kind: 'success', key: 'remotes.deletedOnRemote', params: { name, remote } });
    }
    return true;
  }

  /** The remote half of a confirmed local delete: it waits for a running network operation instead of being dropped. */
  const deleteOnRemoteWhenFree = (target: { remote: string; branch?: string; tag?: string; tip?: string }) =>
    whenFree(() => deleteOnRemote(target));

  return {
    inFlight,
    networkBusy,
    ifStillOpen,
    fetch,
    pull,
    push,
    pushWhenFree,
    pushTag,
    deleteOnRemote,
    deleteOnRemoteWhenFree,
    cancel,
  };
}

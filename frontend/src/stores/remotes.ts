// The open repository's remotes and its network operations. One fetch, pull
// or push runs at a time; its progress lines go to the status bar.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import * as client from '../client';
import { errorMessageKey, toAppError, type AppError, type StreamHandle } from '../client';
import type { Arg } from '../client/args';
import type * as v from 'valibot';
import type { OperationOutcome, RemoteInfo as RemoteInfoSchema, RepoChanged, SyncPage } from '../schemas';
import { appI18n } from '../i18n';
import { baseName, shellQuote, shortHash } from '../helpers';
import { armRowMotion } from '../model/rowMotion';
import { useOperationsStore } from './operations';
import { useProjectBulkStore } from './projectView/bulk';
import { useGraphStore } from './graph';
import { useRepoStore } from './repo';
import { failureOutput, runOperation } from './runOperation';
import { useSequencerStore } from './sequencer';
import { useShellStore } from './shell';
import { useToastsStore, type ToastInput } from './toasts';

export type RemoteInfo = v.InferOutput<typeof RemoteInfoSchema>;
export type PullRequest = Arg<'pull', 'request'>;
export type PushRequest = Arg<'push', 'request'>;

export type RemotePrompt =
  | { kind: 'push'; branch: string }
  | { kind: 'pull'; branch: string; remote?: string; remoteBranch?: string }
  | { kind: 'pushTag'; tag: string }
  | { kind: 'deleteOnRemote'; remote: string; branch?: string; tag?: string; tip?: string }
  | { kind: 'removeRemote'; name: string };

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

/** A URL with its user part ("user:password@") shown as "***". */
export function maskUrl(url: string): string {
  const scheme = url.indexOf('://');
  if (scheme < 0) return url;
  const rest = url.slice(scheme + 3);
  const at = rest.indexOf('@');
  if (at < 0 || rest.slice(0, at).includes('/')) return url;
  return `${url.slice(0, scheme + 3)}***${rest.slice(at)}`;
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

export const useRemotesStore = defineStore('remotes', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const operations = useOperationsStore();
  const toasts = useToastsStore();
  const shell = useShellStore();
  const sequencer = useSequencerStore();

  const remotes = shallowRef<readonly RemoteInfo[]>([]);
  const loading = ref(false);
  const loaded = ref(false);
  const loadError = shallowRef<AppError | null>(null);
  /** The last load failed: automatic loads wait for a change or a user's request. */
  const failed = ref(false);
  const sheetOpen = ref(false);
  const prompt = shallowRef<RemotePrompt | null>(null);
  const inFlight = shallowRef<{ opId: string; handle: StreamHandle } | null>(null);
  const bulk = useProjectBulkStore();
  /** A network operation here or a project's bulk job runs: sync actions refuse, decided pushes wait. */
  const networkBusy = computed(() => inFlight.value !== null || bulk.running);
  const busy = ref<string | null>(null);
  let generation = 0;

  const preferred = (): string[] => {
    const names = remotes.value.map((remote) => remote.name);
    const upstream = repo.currentBranch?.upstream;
    const own = upstream ? names.filter((name) => upstream.startsWith(`${name}/`)).sort((a, b) => b.length - a.length)[0] : undefined;
    return own ? [own, ...names.filter((name) => name !== own)] : names;
  };

  // The graph's pattern scopes split remote branches by these names. A list marked stale by a refs change
  // still names this repository's remotes; it goes only when another repository opens.
  watch([remotes, loaded], () => graph.knowRemotes(loaded.value || remotes.value.length > 0 ? remotes.value : null), { immediate: true });

  watch(
    () => repo.root,
    () => {
      generation += 1;
      remotes.value = [];
      loaded.value = false;
      loading.value = false;
      loadError.value = null;
      failed.value = false;
      prompt.value = null;
      if (sheetOpen.value && repo.root !== null) void load();
    },
  );

  async function load(): Promise<void> {
    const root = repo.state.kind === 'ready' ? repo.root : null;
    if (root === null) {
      remotes.value = [];
      loaded.value = false;
      return;
    }
    generation += 1;
    const mine = generation;
    loading.value = true;
    loadError.value = null;
    try {
      const list = await client.remotes(root);
      if (mine !== generation) return;
      remotes.value = list;
      loaded.value = true;
      failed.value = false;
    } catch (reason) {
      if (mine !== generation) return;
      const error = toAppError(reason);
      failed.value = true;
      if (sheetOpen.value) loadError.value = error;
      else toasts.push({ kind: 'error', key: 'remotes.loadFailed', params: { message: messageOf(error) }, output: failureOutput(error) });
    } finally {
      if (mine === generation) loading.value = false;
    }
  }

  /** The failure's catalogue message, for texts that quote it. */
  function messageOf(error: AppError): string {
    const { key, params } = errorMessageKey(error);
    return appI18n.global.t(key, params);
  }

  function openSheet(): void {
    sheetOpen.value = true;
    void load();
  }
  function closeSheet(): void {
    sheetOpen.value = false;
  }
  function ask(next: RemotePrompt): void {
    prompt.value = next;
    if (next.kind !== 'removeRemote') void load();
  }
  function dismiss(): void {
    prompt.value = null;
  }

  /** Runs `action` later only while the repository it was made for is still open. */
  function ifStillOpen(root: string, action: () => void): () => void {
    return () => {
      if (repo.root === root) action();
      else toasts.push({ kind: 'info', key: 'remotes.repositoryChanged', params: { name: baseName(root) } });
    };
  }

  // --- remote changes -------------------------------------------------------

  async function change(label: string, work: (root: string, opId: string) => Promise<unknown>): Promise<boolean> {
    const root = repo.root;
    if (root === null || busy.value !== null) return false;
    return runOperation(
      {
        prefix: 'remotes',
        label,
        running: (on) => (busy.value = on ? label : null),
        failed: (error) => {
          toasts.push({ kind: 'error', key: 'remotes.failed', params: { message: error.message }, output: failureOutput(error) });
          return false;
        },
      },
      async (opId) => {
        await work(root, opId);
        if (repo.root === root) await load();
        return true;
      },
    );
  }

  const add = (name: string, url: string) => change('addingRemote', (root, opId) => client.remoteAdd(root, name, url, opId));

  function remove(name: string): Promise<boolean> {
    prompt.value = null;
    return change('removingRemote', async (root, opId) => {
      await client.remoteRemove(root, name, opId);
      void repo.refreshRefs();
    });
  }

  // --- network operations ---------------------------------------------------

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
            toasts.push({
              kind: 'error',
              ...(classified ? { key: classified.key, params: classified.params } : { message: error.message }),
              output: failureOutput(error),
              ...(classified?.action && { actionKey: classified.action.key, onAction: ifStillOpen(root, classified.action.run) }),
            });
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
      // The operation banner and conflict list of the changes screen take over from here.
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

  function onRepoChanged(payload: RepoChanged): void {
    if (!payload.kinds.includes('refs')) return;
    failed.value = false;
    if (sheetOpen.value) void load();
    else loaded.value = false;
  }

  return {
    remotes,
    loading,
    loaded,
    loadError,
    failed,
    sheetOpen,
    prompt,
    inFlight,
    networkBusy,
    busy,
    preferred,
    load,
    openSheet,
    closeSheet,
    ask,
    dismiss,
    add,
    remove,
    fetch,
    pull,
    push,
    pushWhenFree,
    pushTag,
    deleteOnRemote,
    deleteOnRemoteWhenFree,
    cancel,
    onRepoChanged,
    ifStillOpen,
  };
});

export type RemotesStore = ReturnType<typeof useRemotesStore>;

// The open repository's remotes and its network operations (network.ts). One
// fetch, pull or push runs at a time; its progress lines go to the status bar.
import { defineStore } from 'pinia';
import { ref, shallowRef, watch } from 'vue';
import * as client from '../../client';
import { errorMessageKey, toAppError, type AppError } from '../../client';
import type * as v from 'valibot';
import type { RemoteInfo as RemoteInfoSchema, RepoChanged } from '../../schemas';
import { longestRemotePrefix } from '../../helpers';
import { appI18n } from '../../i18n';
import { useGraphStore } from '../graph';
import { useRepoStore } from '../repo';
import { runOperation, toastFailureAs } from '../runOperation';
import { createNetwork } from './network';
import type { RemotePrompt } from './prompt';

export type RemoteInfo = v.InferOutput<typeof RemoteInfoSchema>;
export { splitUpstream, type PullRequest, type PushOptions, type PushRequest } from './network';
export type { RemotePrompt } from './prompt';

/** A URL with its user part ("user:password@") shown as "***". */
export function maskUrl(url: string): string {
  const scheme = url.indexOf('://');
  if (scheme < 0) return url;
  const rest = url.slice(scheme + 3);
  const at = rest.indexOf('@');
  if (at < 0 || rest.slice(0, at).includes('/')) return url;
  return `${url.slice(0, scheme + 3)}***${rest.slice(at)}`;
}

export const useRemotesStore = defineStore('remotes', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();

  const remotes = shallowRef<readonly RemoteInfo[]>([]);
  const loading = ref(false);
  const loaded = ref(false);
  const loadError = shallowRef<AppError | null>(null);
  /** The last load failed: automatic loads wait for a change or a user's request. */
  const failed = ref(false);
  const sheetOpen = ref(false);
  const prompt = shallowRef<RemotePrompt | null>(null);
  const network = createNetwork(prompt, ask);
  const busy = ref<string | null>(null);
  let generation = 0;

  const preferred = (): string[] => {
    const names = remotes.value.map((remote) => remote.name);
    const upstream = repo.currentBranch?.upstream;
    const own = upstream ? longestRemotePrefix(upstream, names) : null;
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
      else toastFailureAs(error, { key: 'remotes.loadFailed', params: { message: messageOf(error) } });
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
          toastFailureAs(error, { key: 'remotes.failed', params: { message: error.message } });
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
    inFlight: network.inFlight,
    networkBusy: network.networkBusy,
    busy,
    preferred,
    load,
    openSheet,
    closeSheet,
    ask,
    dismiss,
    add,
    remove,
    fetch: network.fetch,
    pull: network.pull,
    push: network.push,
    pushWhenFree: network.pushWhenFree,
    pushTag: network.pushTag,
    deleteOnRemote: network.deleteOnRemote,
    deleteOnRemoteWhenFree: network.deleteOnRemoteWhenFree,
    cancel: network.cancel,
    onRepoChanged,
    ifStillOpen: network.ifStillOpen,
  };
});

export type RemotesStore = ReturnType<typeof useRemotesStore>;

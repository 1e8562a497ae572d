// Whether fetch, pull and push can run now, and what their buttons say.
import { computed, watch } from 'vue';
import { useI18n } from 'vue-i18n';
import { relativeAge } from '../../helpers';
import { useNow } from '../../composables/frame/shared';
import { splitUpstream, useRemotesStore, type PullRequest, type PushRequest } from '../../stores/remotes';
import { useRepoStore } from '../../stores/repo';
import { useSequencerStore } from '../../stores/sequencer';
import { useToastsStore } from '../../stores/toasts';

export type Refusal =
  | 'closed'
  | 'busy'
  | 'operation'
  | 'noRemote'
  | 'readingRemotes'
  | 'detached'
  | 'noUpstream'
  | 'renamedUpstream'
  | 'level'
  | 'unborn'
  | 'upstreamGone'
  | 'amendPushed'
  | 'otherRepository';

export interface SyncBranch {
  name: string;
  upstream: string | null;
  ahead: number;
  behind: number | null;
  unborn: boolean;
  gone: boolean;
}

export type PushPlan =
  | { kind: 'refused'; reason: Refusal }
  | { kind: 'push'; remote: string; branch: string; publish: boolean }
  | { kind: 'dialog'; branch: string };

/** Where a push of `branch` goes: its upstream, the one remote, or the dialog. */
export function planPush(input: {
  branch: SyncBranch | null;
  remotes: readonly string[] | null;
  amend: boolean;
  openRepository: boolean;
}): PushPlan {
  const { branch, remotes } = input;
  if (!input.openRepository) return { kind: 'refused', reason: 'otherRepository' };
  if (!branch) return { kind: 'refused', reason: 'detached' };
  const upstream = splitUpstream(branch.upstream);
  if (upstream) {
    if (upstream.branch !== branch.name) return { kind: 'refused', reason: 'renamedUpstream' };
    if (input.amend && branch.ahead === 0) return { kind: 'refused', reason: 'amendPushed' };
    return { kind: 'push', remote: upstream.remote, branch: branch.name, publish: false };
  }
  if (remotes === null) return { kind: 'refused', reason: 'readingRemotes' };
  if (remotes.length === 0) return { kind: 'refused', reason: 'noRemote' };
  if (remotes.length > 1) return { kind: 'dialog', branch: branch.name };
  return { kind: 'push', remote: remotes[0]!, branch: branch.name, publish: true };
}

export type Decision<T> = { kind: 'refused'; reason: Refusal } | { kind: 'dialog'; branch: string } | { kind: 'run'; request: T };

export interface SyncState {
  ready: boolean;
  branch: SyncBranch | null;
  remotes: readonly string[] | null;
  busy: boolean;
  operation: boolean;
}

function commonChecks(state: SyncState): Refusal | null {
  if (!state.ready) return 'closed';
  if (state.operation) return 'operation';
  if (!state.branch) return 'detached';
  if (state.remotes !== null && state.remotes.length === 0) return 'noRemote';
  if (state.branch.unborn) return 'unborn';
  if (state.branch.gone) return 'upstreamGone';
  return null;
}

export function fetchDecision(state: SyncState): Decision<null> {
  if (!state.ready) return { kind: 'refused', reason: 'closed' };
  if (state.remotes === null && !state.branch?.upstream) return { kind: 'refused', reason: 'readingRemotes' };
  if (state.remotes !== null && state.remotes.length === 0) return { kind: 'refused', reason: 'noRemote' };
  if (state.busy) return { kind: 'refused', reason: 'busy' };
  return { kind: 'run', request: null };
}

export function pullDecision(state: SyncState): Decision<PullRequest> {
  const common = commonChecks(state);
  if (common) return { kind: 'refused', reason: common };
  const branch = state.branch!;
  if (!branch.upstream) return { kind: 'refused', reason: 'noUpstream' };
  if (state.busy) return { kind: 'refused', reason: 'busy' };
  if (branch.ahead > 0 && (branch.behind ?? 0) > 0) return { kind: 'dialog', branch: branch.name };
  return { kind: 'run', request: { remote: null, branch: null, rebase: false, ffOnly: true } };
}

export function pushDecision(state: SyncState): Decision<PushRequest> & { publish?: boolean } {
  const common = commonChecks(state);
  if (common) return { kind: 'refused', reason: common };
  const plan = planPush({ branch: state.branch, remotes: state.remotes, amend: false, openRepository: true });
  if (plan.kind === 'refused')
    return { kind: 'refused', reason: plan.reason === 'amendPushed' || plan.reason === 'otherRepository' ? 'closed' : plan.reason };
  if (plan.kind === 'push' && !plan.publish && state.branch!.ahead === 0) return { kind: 'refused', reason: 'level' };
  if (state.busy) return { kind: 'refused', reason: 'busy' };
  if (plan.kind === 'dialog') return plan;
  return {
    kind: 'run',
    publish: plan.publish,
    request: { remote: plan.remote, branch: plan.branch, tag: null, delete: false, setUpstream: plan.publish, forceWithLease: false },
  };
}

/** Remote names remembered per repository from their last load. */
const rememberedRemotes = new Map<string, readonly string[]>();
const rememberedFetchedAt = new Map<string, number | null>();

export function useSync() {
  const repo = useRepoStore();
  const remotes = useRemotesStore();

  watch(
    () => [repo.settledRoot, remotes.loaded, remotes.loading, remotes.failed] as const,
    ([root, loaded, loading, failed]) => {
      if (root !== null && !loaded && !loading && !failed) void remotes.load();
    },
    { immediate: true },
  );
  watch(
    () => [remotes.loaded, remotes.remotes] as const,
    ([loaded, list]) => {
      const root = repo.root;
      if (!loaded || root === null) return;
      rememberedRemotes.set(
        root,
        list.map((remote) => remote.name),
      );
      const newest = Math.max(0, ...list.map((remote) => remote.fetchedAt ?? 0));
      rememberedFetchedAt.set(root, newest > 0 ? newest : null);
    },
  );

  const sequencer = useSequencerStore();
  const state = computed<SyncState>(() => {
    const ready = repo.state.kind === 'ready' && repo.root !== null && repo.refsLoaded;
    const current = repo.currentBranch;
    const name = repo.repo?.currentBranch ?? null;
    const branch: SyncBranch | null =
      repo.repo?.detached || name === null
        ? null
        : {
            name,
            upstream: current?.upstream ?? null,
            ahead: current?.ahead ?? 0,
            behind: current?.behind ?? null,
            unborn: current === undefined,
            gone: !!current?.upstream && current.ahead === null && current.behind === null,
          };
    const names = remotes.loaded
      ? remotes.remotes.map((remote) => remote.name)
      : ((repo.root !== null ? rememberedRemotes.get(repo.root) : undefined) ?? null);
    return { ready, branch, remotes: names, busy: remotes.networkBusy, operation: sequencer.inProgress };
  });

  const fetch = computed(() => fetchDecision(state.value));
  const pull = computed(() => pullDecision(state.value));
  const push = computed(() => pushDecision(state.value));
  const fetchedAt = computed(() => (repo.root !== null && remotes.loaded ? (rememberedFetchedAt.get(repo.root) ?? null) : null));

  function runFetch(): void {
    if (fetch.value.kind === 'run') void remotes.fetch(null, false);
  }
  function runPull(): void {
    const decision = pull.value;
    if (decision.kind === 'dialog') remotes.ask({ kind: 'pull', branch: decision.branch });
    else if (decision.kind === 'run') void remotes.pull(decision.request);
  }
  function runPush(): void {
    const decision = push.value;
    if (decision.kind === 'dialog') remotes.ask({ kind: 'push', branch: decision.branch });
    else if (decision.kind === 'run') void remotes.push(decision.request);
  }

  return { state, fetch, pull, push, fetchedAt, runFetch, runPull, runPush };
}

export interface SyncButton {
  label: string;
  tooltip: string;
  count: number;
  unavailable: string;
}

const shownCount = (n: number) => (n > 999 ? '999+' : String(n));

export function useSyncLabels() {
  const { t } = useI18n();
  const sync = useSync();
  const toasts = useToastsStore();
  const now = useNow();

  const refusalText = (reason: Refusal, action: 'pull' | 'push'): string => {
    const branch = sync.state.value.branch;
    const params = { branch: branch?.name ?? '', upstream: branch?.upstream ?? '' };
    const key = reason === 'detached' || reason === 'upstreamGone' ? `${reason}${action === 'pull' ? 'Pull' : 'Push'}` : reason;
    return t(`sync.refused.${key}`, params);
  };

  const fetch = computed<SyncButton>(() => {
    const at = sync.fetchedAt.value;
    const age = at === null ? null : relativeAge(at, now.value);
    const when = age === null ? t('remotes.neverFetched') : t('remotes.fetchedAgo', { ago: t(`date.${age.unit}`, { n: age.n }) });
    const decision = sync.fetch.value;
    return {
      label: t('sync.fetch'),
      tooltip: t('sync.fetchTip', { when }),
      count: 0,
      unavailable: decision.kind === 'refused' ? refusalText(decision.reason, 'pull') : '',
    };
  });

  const pull = computed<SyncButton>(() => {
    const decision = sync.pull.value;
    const branch = sync.state.value.branch;
    const behind = branch?.behind ?? 0;
    const counted = (n: number) => (n > 0 ? t('sync.pullCount', { n: shownCount(n) }, n) : t('sync.pull'));
    if (decision.kind === 'refused') {
      const n = decision.reason === 'busy' || decision.reason === 'readingRemotes' ? behind : 0;
      return { label: counted(n), tooltip: t('sync.pull'), count: n, unavailable: refusalText(decision.reason, 'pull') };
    }
    const params = { branch: branch?.name ?? '', upstream: branch?.upstream ?? '' };
    return {
      label: counted(behind),
      tooltip: decision.kind === 'dialog' ? t('sync.pullDivergedTip', params) : t('sync.pullTip', params),
      count: behind,
      unavailable: '',
    };
  });

  const push = computed<SyncButton>(() => {
    const decision = sync.push.value;
    const branch = sync.state.value.branch;
    const ahead = branch?.ahead ?? 0;
    const counted = (n: number) => (n > 0 ? t('sync.pushCount', { n: shownCount(n) }, n) : t('sync.push'));
    if (decision.kind === 'refused') {
      const n = decision.reason === 'busy' || decision.reason === 'readingRemotes' ? ahead : 0;
      return { label: counted(n), tooltip: t('sync.push'), count: n, unavailable: refusalText(decision.reason, 'push') };
    }
    if (decision.kind === 'dialog')
      return { label: t('sync.publish'), tooltip: t('sync.pushDialogTip', { branch: decision.branch }), count: 0, unavailable: '' };
    if (decision.publish) {
      return {
        label: t('sync.publish'),
        tooltip: t('sync.publishTip', { branch: branch?.name ?? '', remote: decision.request.remote }),
        count: 0,
        unavailable: '',
      };
    }
    return {
      label: counted(ahead),
      tooltip: t('sync.pushTip', { branch: branch?.name ?? '', upstream: branch?.upstream ?? '' }),
      count: ahead,
      unavailable: '',
    };
  });

  /** The commit box's push button, or null to hide it: a refusal shows it only while the branch has something to send once it clears. */
  const boxPush = computed<{ label: string; unavailable: string } | null>(() => {
    const decision = sync.push.value;
    const branch = sync.state.value.branch;
    const ahead = branch?.ahead ?? 0;
    const unavailable = push.value.unavailable;
    if (decision.kind === 'refused') {
      const waiting = decision.reason === 'busy' || decision.reason === 'readingRemotes' || decision.reason === 'renamedUpstream';
      if (!branch || branch.unborn || !waiting || (branch.upstream !== null && ahead === 0)) return null;
      if (branch.upstream === null) return { label: t('sync.publish'), unavailable };
    } else if (decision.kind === 'dialog' || decision.publish) return { label: t('sync.publish'), unavailable };
    return { label: ahead > 0 ? t('sync.pushWithCount', { n: shownCount(ahead) }) : t('sync.push'), unavailable };
  });

  /** The shortcuts' and palette's entry: the refusal as information, or the action. */
  function syncAct(kind: 'fetch' | 'pull' | 'push'): void {
    const button = { fetch, pull, push }[kind].value;
    if (button.unavailable) {
      toasts.push({ kind: 'info', message: button.unavailable });
      return;
    }
    if (kind === 'fetch') sync.runFetch();
    else if (kind === 'pull') sync.runPull();
    else sync.runPush();
  }

  return { sync, fetch, pull, push, boxPush, syncAct };
}

// The store `projectFolder`: a changes model for every readable member of the shown
// project, reloaded two at a time, watched on disk, and closed in the back end
// again once read, so a project of many repositories keeps one or two open.
import { defineStore } from 'pinia';
import { computed, effectScope, nextTick, reactive, ref, shallowRef, watch, type EffectScope, type UnwrapNestedRefs } from 'vue';
import { closeRepository, listenRepoChanged, unwatchFolder, watchFolder } from '../../client';
import { samePath } from '../../helpers';
import type { RepoChanged } from '../../schemas';
import { createChangesModel, useChangesStore, type ChangesModel } from '../changes';
import { useProjectsStore, type MemberRow } from '../projects';
import { useRepoIndexStore } from '../repoIndex';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import { useShellStore } from '../shell';
import { RepoChangeThrottle } from './throttle';

/** At most this many member lists reload at once. */
export const MEMBER_RELOADS = 2;
/** A member's changes reach its model at most once this often. */
export const MEMBER_CHANGE_PERIOD_MS = 1000;
/** A focus of the window reloads the members at most once this often. */
export const FOCUS_REFRESH_MS = 5000;

export interface MemberModel {
  root: string;
  view: ChangesModel;
  scope: EffectScope;
}

export interface FolderRepository {
  root: string;
  name: string;
  branch: string | null;
  detached: boolean;
  view: ChangesModel;
}

export type FolderState = 'scanning' | 'error' | 'empty' | 'changes' | 'loading' | 'clean';
export type FolderProblem =
  { kind: 'index'; error: NonNullable<ReturnType<typeof useRepoIndexStore>['loadError']> } | { kind: 'folder'; reason: string };

type QueueEntry = 'load' | 'reload';

const FULL = { kind: 'full' } as const;

export const useProjectFolderStore = defineStore('projectFolder', () => {
  const settings = useSettingsStore();
  const projects = useProjectsStore();
  const repoIndex = useRepoIndexStore();
  const repo = useRepoStore();
  const changes = useChangesStore();

  const source = ref<number | null>(null);
  const shown = ref(false);
  const activeRoot = ref<string | null>(null);
  const collapsed = shallowRef<ReadonlySet<string>>(new Set());
  const groupOpen = ref(false);
  const models = shallowRef<ReadonlyMap<string, MemberModel>>(new Map());

  const queue = new Map<string, QueueEntry>();
  let reloading = 0;
  let stopListening: (() => Promise<void>) | null = null;
  let listenGeneration = 0;
  let lastFocusRefresh = -Infinity;
  const throttle = new RepoChangeThrottle(MEMBER_CHANGE_PERIOD_MS, applyChange);

  const project = computed(() => (source.value === null ? null : (projects.projects.find((p) => p.id === source.value) ?? null)));
  const folder = computed(() => (project.value?.kind === 'folder' ? project.value.folder : null));
  const listed = computed<MemberRow[]>(() => (project.value ? projects.members(project.value) : []));
  const readable = computed(() => listed.value.filter((member) => !member.missing && member.entry !== null));
  const readableRoots = computed(() => readable.value.map((member) => member.path));

  const isOpen = (root: string) => repo.root !== null && samePath(repo.root, root);
  // The window's model stands in for the open member once it has read its lists; until then the
  // member's own model, read before, goes on showing it, so that its section does not go and come.
  const windowShows = computed(
    () => repo.root !== null && changes.loadedFor(repo.root) && (changes.counts !== null || changes.error !== null),
  );
  const viewOf = (root: string): ChangesModel | null => {
    const own = models.value.get(root)?.view ?? null;
    if (isOpen(root) && (windowShows.value || !own?.loaded)) return changes as unknown as ChangesModel;
    return own;
  };

  const repositories = computed<FolderRepository[]>(() =>
    readable.value.flatMap((member) => {
      const view = models.value.has(member.path) ? viewOf(member.path) : null;
      if (!view) return [];
      const summary = member.entry!.summary;
      return [{ root: member.path, name: member.name, branch: summary.currentBranch, detached: summary.detached, view }];
    }),
  );
  const hasChanges = (entry: FolderRepository) => entry.view.error !== null || (entry.view.counts?.changed ?? 0) > 0;
  const sections = computed(() => repositories.value.filter(hasChanges));
  const clean = computed(() => repositories.value.filter((entry) => !hasChanges(entry) && entry.view.counts !== null));
  const checking = computed(() => repositories.value.filter((entry) => !hasChanges(entry) && entry.view.counts === null));

  const scanning = computed(() => {
    const scan = repoIndex.scan;
    const own = folder.value;
    if (scan.kind !== 'scanning' || own === null) return false;
    return [...scan.folders].some(([known, state]) => samePath(known, own) && (state === 'queued' || state === 'scanning'));
  });
  const problem = computed<FolderProblem | null>(() => {
    if (repoIndex.loadError) return { kind: 'index', error: repoIndex.loadError };
    const own = folder.value;
    if (own === null) return null;
    const failed = [...repoIndex.folderErrors].find(([known]) => samePath(known, own));
    return failed ? { kind: 'folder', reason: failed[1].reason } : null;
  });
  const state = computed<FolderState>(() => {
    if (readable.value.length === 0) {
      if (!repoIndex.loaded || !projects.loaded || scanning.value) return 'scanning';
      return problem.value ? 'error' : 'empty';
    }
    if (sections.value.length > 0) return 'changes';
    if (checking.value.length > 0) return 'loading';
    return scanning.value ? 'scanning' : 'clean';
  });
  const active = computed<FolderRepository | null>(
    () => sections.value.find((entry) => entry.root === activeRoot.value) ?? sections.value[0] ?? null,
  );

  // ---- member models ----------------------------------------------------------

  function makeModel(root: string): MemberModel {
    const scope = effectScope(true);
    const view = scope.run(() =>
      reactive(createChangesModel({ root: () => root, onCommitted: () => void repoIndex.refresh(root, false) })),
    )! as ChangesModel;
    return { root, view, scope };
  }

  function dropModel(member: MemberModel): void {
    queue.delete(member.root);
    release(member);
    member.scope.stop();
  }

  function sync(): void {
    const wanted = new Set(readableRoots.value);
    const next = new Map(models.value);
    for (const [root, member] of models.value) {
      if (wanted.has(root)) continue;
      next.delete(root);
      dropModel(member);
    }
    for (const root of wanted) {
      if (next.has(root)) continue;
      next.set(root, makeModel(root));
      enqueue(root, 'load');
    }
    models.value = next;
    pump();
  }

  function dropAll(): void {
    for (const member of models.value.values()) dropModel(member);
    models.value = new Map();
    queue.clear();
  }

  function enqueue(root: string, entry: QueueEntry): void {
    if (queue.get(root) === 'load') return;
    queue.set(root, entry);
  }

  function pump(): void {
    while (shown.value && reloading < MEMBER_RELOADS && queue.size > 0) {
      const [root, entry] = queue.entries().next().value as [string, QueueEntry];
      queue.delete(root);
      const member = models.value.get(root);
      if (!member || isOpen(root)) continue;
      reloading += 1;
      if (entry === 'load' || !member.view.loaded) member.view.load();
      else {
        member.view.requestReload('unstaged', FULL);
        member.view.requestReload('staged', FULL);
      }
      void member.view.settled().then(() => {
        reloading -= 1;
        release(member);
        pump();
      });
    }
  }

  /** Closes the member in the back end unless it is open in the window or the shown active section. */
  function release(member: MemberModel): void {
    void nextTick(() => {
      if (isOpen(member.root)) return;
      const current = models.value.get(member.root) === member;
      if (current && shown.value && active.value?.root === member.root) return;
      if (member.view.writing) {
        const stop = watch(
          () => member.view.writing,
          (writing) => {
            if (writing) return;
            stop();
            release(member);
          },
        );
        return;
      }
      void closeRepository(member.root).catch(() => undefined);
    });
  }

  function reload(root: string): void {
    if (isOpen(root)) {
      changes.requestReload('unstaged', FULL);
      changes.requestReload('staged', FULL);
      return;
    }
    if (!models.value.has(root)) return;
    enqueue(root, 'reload');
    pump();
  }

  function refresh(): void {
    for (const root of models.value.keys()) reload(root);
  }

  // ---- watching -----------------------------------------------------------------

  function memberOf(repoPath: string): MemberModel | null {
    return models.value.get(repoPath) ?? [...models.value.values()].find((member) => samePath(member.root, repoPath)) ?? null;
  }

  function onRepoChanged(payload: RepoChanged): void {
    const member = memberOf(payload.repo);
    if (!member || isOpen(member.root)) return;
    throttle.push({ ...payload, repo: member.root });
  }

  function applyChange(change: RepoChanged): void {
    const member = models.value.get(change.repo);
    if (!member || isOpen(member.root)) return;
    member.view.onRepoChanged(change);
    // HEAD may have moved (a commit made outside): what is staged is measured against it.
    if (change.kinds.includes('refs')) member.view.requestReload('staged', FULL);
    if (change.kinds.includes('refs') || change.kinds.includes('worktrees')) void repoIndex.refresh(member.root, false);
    void member.view.settled().then(() => release(member));
  }

  function onFocus(): void {
    const now = Date.now();
    if (now - lastFocusRefresh < FOCUS_REFRESH_MS) return;
    lastFocusRefresh = now;
    refresh();
  }

  async function listen(): Promise<void> {
    const mine = ++listenGeneration;
    try {
      const unlisten = await listenRepoChanged(onRepoChanged);
      if (mine === listenGeneration && shown.value) stopListening = unlisten;
      else void unlisten().catch(() => undefined);
    } catch {
      // Without live updates the focus refresh and the refresh button still reload.
    }
  }

  // ---- showing ------------------------------------------------------------------

  function takeSource(): void {
    const id = settings.values.activeProject;
    if (id === source.value) return;
    dropAll();
    source.value = id;
    activeRoot.value = null;
    collapsed.value = new Set();
    groupOpen.value = false;
  }

  function show(): void {
    takeSource();
    if (shown.value) return;
    shown.value = true;
    refresh();
    sync();
    void listen();
    window.addEventListener('focus', onFocus);
  }

  function hide(): void {
    if (!shown.value) return;
    shown.value = false;
    listenGeneration += 1;
    void stopListening?.().catch(() => undefined);
    stopListening = null;
    throttle.clear();
    queue.clear();
    window.removeEventListener('focus', onFocus);
    void unwatchFolder().catch(() => undefined);
    for (const root of models.value.keys()) if (!isOpen(root)) void closeRepository(root).catch(() => undefined);
  }

  watch(
    () => settings.values.activeProject,
    () => {
      if (!shown.value) return;
      takeSource();
      sync();
    },
  );
  // Every summary read replaces the entries: compare the roots, not the lists.
  const rootsKey = computed(() => readableRoots.value.join('\n'));
  watch(rootsKey, () => {
    if (shown.value) sync();
  });
  watch([rootsKey, () => repo.root, shown], ([, , isShown]) => {
    if (isShown) void watchFolder([...readableRoots.value]).catch(() => undefined);
  });
  // A member the window showed until now gets its own model read again, its commit context
  // too: what was committed, merged or changed there meanwhile went to the window's model.
  watch(
    () => repo.root,
    (next, before) => {
      if (before === null || (next !== null && samePath(next, before))) return;
      const member = memberOf(before);
      if (member) {
        member.view.forgetContext();
        enqueue(member.root, 'reload');
        pump();
      }
    },
  );
  // A draft belongs to its repository, not to the model that shows it: the window's model takes
  // a member's draft as it begins to stand in for it, and gives it back as the window leaves.
  // Synchronously, since the window's model empties its draft as it unbinds.
  const incoming = ref<string | null>(null);
  watch(
    () => repo.root,
    (next, before) => {
      const leaving = before === null ? null : memberOf(before);
      // A member left before the window's model took its draft still holds it.
      const untaken = incoming.value !== null && before !== null && samePath(incoming.value, before);
      if (leaving && !untaken && changes.loadedFor(before!)) leaving.view.draft = { ...changes.draft };
      incoming.value = next !== null && memberOf(next) ? next : null;
    },
    { flush: 'sync' },
  );
  watch(
    () => incoming.value !== null && repo.root === incoming.value && windowShows.value,
    (shows) => {
      const member = shows ? memberOf(incoming.value!) : null;
      if (member) changes.draft = { ...member.view.draft };
      if (shows) incoming.value = null;
    },
  );
  // The active model shows its commit context: read when it has none (new, or forgotten above).
  watch(
    () => {
      const view = active.value?.view;
      return view && view.context === null ? view : null;
    },
    (view) => {
      if (view) void view.loadContext();
    },
  );
  // The active model changes with the active root, and under it as the window opens or leaves that member.
  watch(
    () => active.value?.root ?? null,
    (_, before) => {
      const member = before === null ? undefined : models.value.get(before);
      if (member) release(member);
    },
  );

  function activate(root: string): void {
    activeRoot.value = root;
  }

  function toggleSection(root: string): void {
    const next = new Set(collapsed.value);
    if (!next.delete(root)) next.add(root);
    collapsed.value = next;
  }

  function toggleGroup(): void {
    groupOpen.value = !groupOpen.value;
  }

  async function openRepository(root: string): Promise<void> {
    await projects.show(root);
    useShellStore().setLayoutMode('graph');
  }

  function scanAgain(): void {
    if (folder.value !== null) repoIndex.startScan([folder.value]);
  }

  return {
    source,
    project,
    folder,
    shown,
    listed,
    repositories,
    sections,
    clean,
    checking,
    scanning,
    problem,
    state,
    active,
    collapsed,
    groupOpen,
    viewOf,
    activate,
    toggleSection,
    toggleGroup,
    refresh,
    reload,
    show,
    hide,
    openRepository,
    scanAgain,
  };
});

export type ProjectFolderStore = UnwrapNestedRefs<ReturnType<typeof useProjectFolderStore>>;

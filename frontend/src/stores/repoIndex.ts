// The store `repoIndex` (the repository index, not git's index): the page's
// copy of index.sqlite's repository list, and the folder scan that fills it,
// streamed instalment by instalment.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import { listRepositories, makeOperationId, refreshRepository, scanFolders, toAppError, type AppError, type StreamHandle } from '../client';
import { pathKey, samePath } from '../helpers';
import type { RepoEntry, ScanEvent } from '../schemas';
import { useOperationsStore } from './operations';
import { useRepoStore } from './repo';
import { useSettingsStore } from './settings';

export type FolderScanState = 'queued' | 'scanning' | 'done' | 'error';
export type ScanState =
  | { kind: 'idle' }
  | { kind: 'scanning'; folders: ReadonlyMap<string, FolderScanState>; scanned: number; found: number; current: string | null };

/** What a scan asks of the folder projects: the projects store hands itself in with `attachProjects`. */
export interface FolderProjects {
  /** The folders of the folder projects, spelled as the projects keep them. */
  folders(): readonly string[];
  /** A scan found `entry` in `folder`. */
  found(entry: RepoEntry, folder: string): void;
  /** A folder's scan ended: its project's members are read again. */
  folderDone(): void;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
const byName = (a: RepoEntry, b: RepoEntry) => collator.compare(a.name, b.name) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);
const nowSeconds = () => Math.floor(Date.now() / 1000);

export const useRepoIndexStore = defineStore('repoIndex', () => {
  const settings = useSettingsStore();
  const operations = useOperationsStore();
  const repoStore = useRepoStore();

  const entries = shallowRef<readonly RepoEntry[]>([]);
  const loaded = ref(false);
  const loading = ref(false);
  const loadError = shallowRef<AppError | null>(null);
  const scan = shallowRef<ScanState>({ kind: 'idle' });
  const scanError = shallowRef<AppError | null>(null);
  const folderErrors = shallowRef<ReadonlyMap<string, { reason: string }>>(new Map());

  let running: StreamHandle | null = null;
  let queue: string[] = [];
  let loadGeneration = 0;

  const read = computed(() => loaded.value && loadError.value === null);
  const isScanning = computed(() => scan.value.kind === 'scanning');
  const lastScanAt = computed(() => settings.values.lastScanAt);
  const mains = computed(() => entries.value.filter((entry) => entry.kind === 'main').sort(byName));
  const worktrees = computed(() => entries.value.filter((entry) => entry.kind === 'worktree'));
  const counts = computed(() => ({ repositories: mains.value.length, worktrees: worktrees.value.length }));
  const projects = shallowRef<FolderProjects | null>(null);
  const folders = computed<readonly string[]>(() => projects.value?.folders() ?? []);

  function attachProjects(source: FolderProjects): void {
    projects.value = source;
  }

  /** `early`: the list already asked for while the settings loaded. */
  /** Overlapping loads: only the latest one's answer is kept, whichever ends last. */
  async function load(early?: Promise<RepoEntry[]>): Promise<void> {
    loadGeneration += 1;
    const mine = loadGeneration;
    loading.value = true;
    try {
      const answer = await (early ?? listRepositories());
      if (mine !== loadGeneration) return;
      entries.value = answer;
      loadError.value = null;
    } catch (reason) {
      if (mine === loadGeneration) loadError.value = toAppError(reason);
    } finally {
      if (mine === loadGeneration) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  const find = (path: string) => entries.value.find((entry) => entry.path === path);
  const lookup = (path: string) => find(path) ?? entries.value.find((entry) => samePath(entry.path, path));
  const worktreesOf = (path: string) => worktrees.value.filter((entry) => entry.parentPath === path).sort(byName);

  function store(entry: RepoEntry): void {
    storeAll([entry]);
  }

  /** Takes several summaries in one change of `entries`, so what is built from it is rebuilt once. */
  function storeAll(read: readonly RepoEntry[]): void {
    if (read.length === 0) return;
    const byPath = new Map(read.map((entry) => [entry.path, entry]));
    const next = entries.value.map((other) => {
      const entry = byPath.get(other.path);
      if (entry) byPath.delete(other.path);
      return entry ?? other;
    });
    entries.value = [...next, ...byPath.values()];
  }

  function markMissing(paths: readonly string[]): void {
    if (paths.length === 0) return;
    const gone = new Set(paths);
    entries.value = entries.value.map((entry) => (gone.has(entry.path) ? { ...entry, missing: true } : entry));
  }

  function drop(paths: readonly string[]): void {
    if (paths.length === 0) return;
    const gone = new Set(paths.map(pathKey));
    entries.value = entries.value.filter((entry) => !gone.has(pathKey(entry.path)));
  }

  async function refresh(path: string, dirty = true): Promise<AppError | null> {
    try {
      store(await refreshRepository(path, dirty));
      return null;
    } catch (reason) {
      const error = toAppError(reason);
      if (error.code === 'repo.not_found') markMissing([path]);
      return error;
    }
  }

  async function describe(path: string): Promise<RepoEntry | AppError> {
    try {
      return await refreshRepository(path, false);
    } catch (reason) {
      return toAppError(reason);
    }
  }

  /** The folder project's own spelling of a folder, when one has the same path. */
  const projectSpelling = (folder: string) => folders.value.find((known) => samePath(known, folder)) ?? folder;

  function withFolder(folder: string, folderState: FolderScanState): void {
    const now = scan.value;
    if (now.kind !== 'scanning') return;
    scan.value = { ...now, folders: new Map(now.folders).set(folder, folderState) };
  }

  function forgetError(folder: string): void {
    const next = new Map([...folderErrors.value].filter(([known]) => !samePath(known, folder)));
    if (next.size !== folderErrors.value.size) folderErrors.value = next;
  }

  function onScanEvent(event: ScanEvent): void {
    const now = scan.value;
    if (now.kind !== 'scanning') return;
    switch (event.kind) {
      case 'folder-started': {
        const folder = projectSpelling(event.folder);
        withFolder(folder, 'scanning');
        scan.value = { ...(scan.value as typeof now), current: folder };
        break;
      }
      case 'progress':
        scan.value = { ...now, scanned: event.scanned, found: Math.max(now.found, event.found) };
        break;
      case 'found':
        store(event.entry);
        scan.value = { ...now, found: now.found + 1 };
        if (now.current !== null) projects.value?.found(event.entry, now.current);
        break;
      case 'updated':
        store(event.entry);
        break;
      case 'folder-done': {
        const folder = projectSpelling(event.folder);
        withFolder(folder, 'done');
        forgetError(folder);
        markMissing(event.missing);
        projects.value?.folderDone();
        void load();
        break;
      }
      case 'folder-error': {
        const folder = projectSpelling(event.folder);
        withFolder(folder, 'error');
        folderErrors.value = new Map(folderErrors.value).set(folder, { reason: event.reason });
        break;
      }
    }
  }

  const known = (list: Iterable<string>, folder: string) => [...list].some((other) => samePath(other, folder));

  function startScan(wanted: readonly string[] = folders.value): void {
    if (wanted.length === 0) return;
    const now = scan.value;
    if (now.kind === 'scanning') {
      const fresh = wanted.filter((folder) => !known(now.folders.keys(), folder) && !known(queue, folder));
      if (fresh.length === 0) return;
      queue = [...queue, ...fresh];
      const map = new Map(now.folders);
      for (const folder of fresh) map.set(folder, 'queued');
      scan.value = { ...now, folders: map };
      return;
    }
    scan.value = { kind: 'scanning', folders: new Map(wanted.map((folder) => [folder, 'queued'])), scanned: 0, found: 0, current: null };
    scanError.value = null;
    const opId = makeOperationId('scan');
    operations.start(opId, 'scanning', undefined, { background: true, params: { folder: wanted[0]! } });
    const options = { skip: [...settings.values.skipFolders], maxDepth: settings.values.maxDepth };
    const handle = scanFolders([...wanted], onScanEvent, options, opId);
    running = handle;
    void handle.done
      .then(
        () => void settings.update('lastScanAt', nowSeconds()),
        (reason: unknown) => {
          const error = toAppError(reason);
          if (error.code === 'op.cancelled') void settings.update('lastScanAt', nowSeconds());
          else scanError.value = error;
        },
      )
      .finally(() => {
        if (running === handle) running = null;
        scan.value = { kind: 'idle' };
        operations.finish(opId);
        const next = queue.filter((folder) => known(folders.value, folder));
        queue = [];
        startScan(next);
      });
  }

  async function stopScan(): Promise<void> {
    queue = [];
    await running?.cancel();
  }

  function forgetFolder(folder: string): void {
    forgetError(folder);
    queue = queue.filter((other) => !samePath(other, folder));
  }

  async function afterOpen(path: string): Promise<void> {
    const now = repoStore.state;
    if (now.kind === 'ready') {
      const root = repoStore.root ?? path;
      await load();
      if (!lookup(root)) await refresh(root, false);
      const entry = lookup(root);
      if (entry) store({ ...entry, lastOpenedAt: nowSeconds() });
    } else if (now.kind === 'error' && now.error.code === 'repo.not_found') {
      const shown = lookup(path)?.path ?? path;
      markMissing([shown]);
      void refresh(shown, false);
    }
  }

  // Follow the repository store: a closed repository's summary is refreshed,
  // and the list reloads once nothing is open.
  watch(
    () => repoStore.state.kind,
    (kind, before) => {
      if (kind === 'empty' && before !== 'empty') void load();
    },
  );
  watch(
    () => repoStore.root,
    (next, before) => {
      if (before === null || before === next) return;
      void refresh(before, true).then(() => {
        if (repoStore.state.kind === 'empty') void load();
      });
    },
  );

  return {
    entries,
    loaded,
    loading,
    loadError,
    scan,
    scanError,
    folderErrors,
    read,
    isScanning,
    lastScanAt,
    mains,
    worktrees,
    counts,
    folders,
    load,
    find,
    lookup,
    worktreesOf,
    refresh,
    storeAll,
    describe,
    markMissing,
    drop,
    startScan,
    stopScan,
    forgetFolder,
    afterOpen,
    attachProjects,
  };
});

export type RepoIndexStore = ReturnType<typeof useRepoIndexStore>;

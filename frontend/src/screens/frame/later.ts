// Screens, sheets and dialogs that the home list does not show are chunks of
// their own, listed below: the start parses and runs only what its first frame
// needs. `loadLater` fetches them all once the home list is drawn, so the first
// open of one shows it in the same frame, as when it was in the one module.
import { defineAsyncComponent, shallowRef, type Component } from 'vue';
import ChangesStandIn from './ChangesStandIn.vue';

type Loader<T> = () => Promise<{ default: T }>;

const pending: Array<() => Promise<unknown>> = [];
let started: Promise<void> | null = null;

/** True once `loadLater` has begun: what the frame always shows of the later chunks waits for it. */
export const laterStarted = shallowRef(false);

/** Runs `load` with the later chunks: at once if they have started, else in its turn. */
export function withLater(load: () => Promise<unknown>): void {
  if (started) void load().catch(() => undefined);
  else pending.push(load);
}

/**
 * A component loaded on first use or by `loadLater`, whichever comes first;
 * `standIn`, when given, holds its place until its chunk is in.
 */
export function later<T extends Component>(loader: Loader<T>, standIn?: Component): T {
  const component = defineAsyncComponent(standIn ? { loader, loadingComponent: standIn, delay: 0 } : loader);
  // The wrapper's own loader: once it has run, every mount renders the component at once.
  withLater((component as { __asyncLoader?: () => Promise<unknown> }).__asyncLoader ?? loader);
  return component as T;
}

/** Loads every later component, one chunk after another so that no task holds a frame long. */
export function loadLater(): Promise<void> {
  laterStarted.value = true;
  started ??= (async () => {
    while (pending.length > 0) {
      // A chunk that fails to load is loaded again on its first use, which reports it.
      await pending.shift()!().catch(() => undefined);
    }
  })();
  return started;
}

// In the order they load: what comes with an open repository first, the
// top bar's and the status bar's parts for it the very first.
export const OpenRepositoryHost = later(() => import('./OpenRepositoryHost.vue'));
export const StatusBarOpen = later(() => import('./StatusBarOpen.vue'));
// The view buttons right of the top bar stay where they are, so a click aimed at one lands on it.
export const ChangesButton = later(() => import('./ChangesButton.vue'), ChangesStandIn);
export const SyncButtons = later(() => import('../sync/SyncButtons.vue'));
export const GraphFocusLayout = later(() => import('../graph/GraphFocusLayout.vue'));
export const SidebarPanel = later(() => import('../sidebar/SidebarPanel.vue'));
export const BranchDialogs = later(() => import('../branches/BranchDialogs.vue'));
export const OperationBanner = later(() => import('../sequencer/OperationBanner.vue'));
// The hosts of the sync, stash, worktree and clean-up sheets, shortcuts and
// palette commands, which act on an open repository only.
export const SyncOverlays = later(() => import('../sync/SyncOverlays.vue'));
export const WorktreeDialogs = later(() => import('../worktrees/WorktreeDialogs.vue'));
export const CleanupHost = later(() => import('../cleanup/CleanupHost.vue'));
// The main view's other screens but the home list and the empty project.
export const ChangesLayout = later(() => import('../changes/ChangesLayout.vue'));
export const ReviewFocusLayout = later(() => import('../review/ReviewFocusLayout.vue'));
export const SettingsLayout = later(() => import('../settings/SettingsLayout.vue'));
export const WorktreesLayout = later(() => import('../worktrees/WorktreesLayout.vue'));
export const ProjectLayout = later(() => import('../project/ProjectLayout.vue'));
export const CompareLayout = later(() => import('../compare/CompareLayout.vue'));
// Overlays, sheets and dialogs, shown on request.
export const PaletteOverlay = later(() => import('../palette/PaletteOverlay.vue'));
export const PickerOverlay = later(() => import('../palette/PickerOverlay.vue'));
export const NewProjectDialog = later(() => import('../projects/NewProjectDialog.vue'));
export const EditProjectDialog = later(() => import('../projects/EditProjectDialog.vue'));
export const DeleteProjectDialog = later(() => import('../projects/DeleteProjectDialog.vue'));
export const RemoveMemberDialog = later(() => import('../project/RemoveMemberDialog.vue'));
export const CleanupDialog = later(() => import('../cleanup/CleanupDialog.vue'));
export const AddWorktreeDialog = later(() => import('../worktrees/AddWorktreeDialog.vue'));
export const RemotesSheet = later(() => import('../sync/RemotesSheet.vue'));
export const StashSheet = later(() => import('../stash/StashSheet.vue'));
export const NetworkDialog = later(() => import('../sync/NetworkDialog.vue'));
export const RemoteRefDialog = later(() => import('../sync/RemoteRefDialog.vue'));

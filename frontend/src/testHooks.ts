// Hooks for the window's WebDriver suite; only test builds install them.
import type { Pinia } from 'pinia';
import { listenRepoChanged } from './bridge';
import { invokeUnchecked } from './bridge/unchecked';
import { withLater } from './screens/frame/later';
import { onRepoChanged } from './stores/repoChanges';
import { useOperationsStore } from './stores/operations';
import { useProjectsStore } from './stores/projects';
import { useRepoStore } from './stores/repo';
import { useTabsStore } from './stores/tabs';
import { useToastsStore } from './stores/toasts';

/** Hands the start-up marks to `e2e_mark`, which prints them for a window timed without WebDriver. */
function forwardMarks(): void {
  invokeUnchecked('e2e_mark', { name: 'talvoru:navigation', at: Math.round(performance.timeOrigin) }).catch(() => undefined);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (!entry.name.startsWith('talvoru:')) continue;
      const at = Math.round(performance.timeOrigin + entry.startTime);
      invokeUnchecked('e2e_mark', { name: entry.name, at }).catch(() => undefined);
    }
  }).observe({ type: 'mark', buffered: true });
}

export function installTestHooks(pinia: Pinia): void {
  forwardMarks();
  const hooks = {
    listenRepoChanged,
    /** What the frame hands the screens' stores, after its own filtering. */
    onRepoChanged,
    /** Where the folder picker hands the chosen folder (GTK's chooser cannot be driven under Xvfb). */
    projects: useProjectsStore(pinia),
    /** The open repository and its references. */
    repo: useRepoStore(pinia),
    /** The long operations of the status bar, with their progress (the updates suite). */
    operations: useOperationsStore(pinia),
    toasts: useToastsStore(pinia),
    tabs: useTabsStore(pinia),
  };
  (window as unknown as { __TALVORU_TEST__: unknown }).__TALVORU_TEST__ = hooks;
  // graph, review, overview and diff join once the later chunks are in (the
  // window suite's session waits for them), as the stores they hold do.
  withLater(() => import('./testHooksLater').then(({ openRepositoryHooks }) => Object.assign(hooks, openRepositoryHooks(pinia))));
}

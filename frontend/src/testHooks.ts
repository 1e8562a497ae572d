// Hooks for the window's WebDriver suite; only test builds install them.
import type { Pinia } from 'pinia';
import { invoke } from './bridge/shell';
import { listenRepoChanged } from './client';
import { mountDiffTestPane } from './screens/diff/testPane';
import { onRepoChanged } from './stores/repoChanges';
import { useGraphStore } from './stores/graph';
import { useOperationsStore } from './stores/operations';
import { useProjectsStore } from './stores/projects';
import { useProjectOverviewStore } from './stores/projectView/overview';
import { useRepoStore } from './stores/repo';
import { useReviewStore } from './stores/review/store';
import { useTabsStore } from './stores/tabs';
import { useToastsStore } from './stores/toasts';

/** Hands the start-up marks to `e2e_mark`, which prints them for a window timed without WebDriver. */
function forwardMarks(): void {
  invoke('e2e_mark', { name: 'talvoru:navigation', at: Math.round(performance.timeOrigin) }).catch(() => undefined);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (!entry.name.startsWith('talvoru:')) continue;
      const at = Math.round(performance.timeOrigin + entry.startTime);
      invoke('e2e_mark', { name: entry.name, at }).catch(() => undefined);
    }
  }).observe({ type: 'mark', buffered: true });
}

export function installTestHooks(pinia: Pinia): void {
  forwardMarks();
  (window as unknown as { __TALVORU_TEST__: unknown }).__TALVORU_TEST__ = {
    listenRepoChanged,
    /** What the frame hands the screens' stores, after its own filtering. */
    onRepoChanged,
    /** Where the folder picker hands the chosen folder (GTK's chooser cannot be driven under Xvfb). */
    projects: useProjectsStore(pinia),
    /** The project overview's rows and summary reads, for the window's figures. */
    overview: useProjectOverviewStore(pinia),
    /** The open repository and its references. */
    repo: useRepoStore(pinia),
    /** The commit graph: the paged walk, its selection and the commit's diff, read by the graph suite. */
    graph: useGraphStore(pinia),
    /** The long operations of the status bar, with their progress (the updates suite). */
    operations: useOperationsStore(pinia),
    toasts: useToastsStore(pinia),
    /** The review's target (the working tree has no control of its own yet). */
    review: useReviewStore(pinia),
    tabs: useTabsStore(pinia),
    /** Shows one file of a change set in the diff view, over the frame. */
    diff: mountDiffTestPane(pinia),
  };
}

// Hooks for the window's WebDriver suite; only test builds install them.
import type { Pinia } from 'pinia';
import { listenRepoChanged } from './client';
import { onRepoChanged } from './composables/frame/useRepoEvents';
import { useProjectsStore } from './stores/projects';
import { useRepoStore } from './stores/repo';
import { useTabsStore } from './stores/tabs';
import { useToastsStore } from './stores/toasts';

export function installTestHooks(pinia: Pinia): void {
  (window as unknown as { __TALVORU_TEST__: unknown }).__TALVORU_TEST__ = {
    listenRepoChanged,
    /** What the frame hands the screens' stores, after its own filtering. */
    onRepoChanged,
    /** Where the folder picker hands the chosen folder (GTK's chooser cannot be driven under Xvfb). */
    projects: useProjectsStore(pinia),
    /** The open repository and its paged history, read by the graph suite. */
    repo: useRepoStore(pinia),
    toasts: useToastsStore(pinia),
    tabs: useTabsStore(pinia),
  };
}

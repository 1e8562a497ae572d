// Test builds only: mounts the diff view on a change set the suite names, as
// the graph's and review's panes will, over the frame.
import type { Pinia } from 'pinia';
import { createApp, type App } from 'vue';
import { appI18n } from '../../i18n';
import type { FileDiff } from '../../schemas';
import { useFindStore } from '../../stores/find';
import { useReviewStore } from '../../stores/review/store';
import type { ReviewTarget } from '../../model/reviewTarget';
import { readDiffFiles } from '../../stores/diffReads';
import { useSettingsStore } from '../../stores/settings';

// The pane comes with its first use: the start of a test build parses what a shipped one does.
const loadPane = () => import('./DiffTestPane.vue');

export function mountDiffTestPane(pinia: Pinia) {
  let app: App | null = null;
  let pane: { show(path: string): void; replaceFiles(files: FileDiff[]): void } | null = null;
  let element: HTMLElement | null = null;

  function hide() {
    app?.unmount();
    element?.remove();
    app = pane = element = null;
  }

  return {
    /** Loads the target's diff and shows `path`; answers the time it took in ms and the files. */
    async show(root: string, target: ReviewTarget, path: string) {
      hide();
      const started = performance.now();
      const [files, { default: DiffTestPane }] = await Promise.all([readDiffFiles(root, target), loadPane()]);
      const loaded = performance.now();
      useReviewStore(pinia).setTarget(target);
      element = document.createElement('div');
      document.body.append(element);
      app = createApp(DiffTestPane, { root, target, files, path }).use(pinia).use(appI18n);
      pane = app.mount(element) as unknown as typeof pane;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return { loadMs: loaded - started, shownMs: performance.now() - loaded, files: files.map((file) => file.path) };
    },
    /** Loads the diff again into the shown pane, as a reload after a change on disk. */
    async reload(root: string, target: ReviewTarget) {
      pane?.replaceFiles(await readDiffFiles(root, target));
    },
    showPath: (path: string) => pane?.show(path),
    hide,
    find: useFindStore(pinia),
    review: useReviewStore(pinia),
    settings: useSettingsStore(pinia),
  };
}

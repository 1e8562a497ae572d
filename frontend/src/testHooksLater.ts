// The test hooks of an open repository's stores and the diff pane: they load
// with the frame's later chunks, so a test build's start parses what a shipped one does.
import type { Pinia } from 'pinia';
import { setActiveLocale } from './i18n';
import { paletteCommands } from './screens/palette/commands';
import { mountDiffTestPane } from './screens/diff/testPane';
import { useGraphStore } from './stores/graph';
import { useProjectOverviewStore } from './stores/projectView/overview';
import { useReviewStore } from './stores/review/store';

export function openRepositoryHooks(pinia: Pinia) {
  return {
    /** The project overview's rows and summary reads, for the window's figures. */
    overview: useProjectOverviewStore(pinia),
    /** The commit graph: the paged walk, its selection and the commit's diff, read by the graph suite. */
    graph: useGraphStore(pinia),
    /** The review's target (the working tree has no control of its own yet). */
    review: useReviewStore(pinia),
    /** Shows one file of a change set in the diff view, over the frame. */
    diff: mountDiffTestPane(pinia),
    /**
     * Starts the palette's command `id` as choosing it does, without waiting for what it opens to be
     * answered; refuses one that is not there or not enabled now.
     */
    command: (id: string): void => {
      const command = paletteCommands().find((each) => each.id === id);
      if (!command?.enabled()) throw new Error(`the palette command ${id} is ${command ? 'disabled' : 'not registered'}`);
      void command.run();
    },
    /** Shows the page in another language without storing the choice, as the languages suite switches back and forth. */
    locale: setActiveLocale,
  };
}

// The test hooks of an open repository's stores and the diff pane: they load
// with the frame's later chunks, so a test build's start parses what a shipped one does.
import type { Pinia } from 'pinia';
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
  };
}

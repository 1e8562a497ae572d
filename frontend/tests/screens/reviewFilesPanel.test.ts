// The review's file panel keeps the file the review was opened with while the
// streamed change set has not delivered it yet.
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { appI18n } from '../../src/i18n';
import ReviewFilesPanel from '../../src/screens/review/ReviewFilesPanel.vue';
import ReviewRail from '../../src/screens/review/ReviewRail.vue';
import { useRepoStore } from '../../src/stores/repo';
import { useReviewStore } from '../../src/stores/review/store';
import { answerRepositoryOpen, installFakeShell, type FakeShell } from '../support/fakeShell';
import { closeRepositoryAfterEach } from '../support/repository';
import { fileDiff } from '../support/entries';

let shell: FakeShell;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  shell = installFakeShell();
  answerRepositoryOpen(shell);
  shell.on('diff', () => null);
  shell.on('list_annotations', () => []);
});
afterEach(() => {
  document.body.innerHTML = '';
});
closeRepositoryAfterEach();

/** A review of main..topic in an open repository, and the channel its diff streams on. */
async function rangeReview() {
  const pinia = createPinia();
  setActivePinia(pinia);
  await useRepoStore().open('/r');
  const review = useReviewStore();
  review.setTarget({ kind: 'range', from: 'main', to: 'topic', threeDot: false });
  return { pinia, review, channel: shell.channelOf('diff') };
}

async function openedAt(path: string) {
  const { pinia, review, channel } = await rangeReview();
  review.open('main..topic', fileDiff(path));
  const wrapper = mount(ReviewFilesPanel, { attachTo: document.body, global: { plugins: [pinia, appI18n] } });
  const page = (seq: number, paths: string[]) =>
    channel.send({ kind: 'page', seq, data: { additions: 0, deletions: 0, totalFiles: 3, files: paths.map((each) => fileDiff(each)) } });
  return { review, channel, page, wrapper };
}

describe('the file panel opened at a file', () => {
  it('selects the chosen file when it arrives after other pages', async () => {
    const { review, page, wrapper } = await openedAt('src/z.txt');
    page(0, ['a.txt', 'b.txt']);
    await flush();
    expect(review.selectedPath).toBe('src/z.txt');
    page(1, ['src/z.txt']);
    await flush();
    expect(review.selectedPath).toBe('src/z.txt');
    wrapper.unmount();
  });

  it('keeps the file the user moved to, and falls back to the first when the chosen one never comes', async () => {
    const moved = await openedAt('src/z.txt');
    moved.page(0, ['a.txt', 'b.txt']);
    await flush();
    moved.review.select('b.txt');
    moved.page(1, ['src/z.txt']);
    await flush();
    expect(moved.review.selectedPath).toBe('b.txt');
    moved.wrapper.unmount();
    await useRepoStore().close();

    const missing = await openedAt('gone.txt');
    missing.page(0, ['a.txt', 'b.txt']);
    missing.channel.send({ kind: 'done' });
    await flush();
    expect(missing.review.selectedPath).toBe('a.txt');
    missing.wrapper.unmount();
  });
});

describe('a streamed change set', () => {
  it('costs each instalment its own files: the files of the first are not derived again', async () => {
    const { pinia, review, channel } = await rangeReview();
    const global = { plugins: [pinia, appI18n] };
    const panel = mount(ReviewFilesPanel, { attachTo: document.body, global });
    const rail = mount(ReviewRail, { attachTo: document.body, props: { files: [], reviewedCount: 0, changedCount: 0 }, global });
    const PAGE = 1000;
    const PAGES = 5;
    const page = async (seq: number) => {
      const files = Array.from({ length: PAGE }, (_, at) => fileDiff(`d${at % 7}/f${seq}-${at}.c`, { additions: at }));
      channel.send({ kind: 'page', seq, data: { additions: 0, deletions: 0, totalFiles: PAGE * PAGES, files } });
      await new Promise((resolve) => requestAnimationFrame(resolve));
      await rail.setProps({ files: review.filteredFiles });
      await flush();
    };
    await page(0);
    // Every view of the list reads a file's path or its counts: the first instalment's files count the reads from now on.
    let reads = 0;
    for (const file of review.files) {
      for (const [key, value] of Object.entries(file)) {
        Object.defineProperty(file, key, {
          get: () => {
            reads += 1;
            return value as unknown;
          },
        });
      }
    }
    for (let seq = 1; seq < PAGES; seq++) await page(seq);
    expect(panel.find('[data-testid="review-files-count"]').text()).toBe('5,000');
    // Only the rows in view read theirs again, drawn anew: fewer reads per instalment than the first one's files, where a
    // list derived whole at each instalment read every field of each of them, many times over.
    expect(reads / (PAGES - 1)).toBeLessThan(PAGE);
    panel.unmount();
    rail.unmount();
  });
});

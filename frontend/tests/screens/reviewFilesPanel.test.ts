// The review's file panel keeps the file the review was opened with while the
// streamed change set has not delivered it yet.
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { appI18n } from '../../src/i18n';
import ReviewFilesPanel from '../../src/screens/review/ReviewFilesPanel.vue';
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

async function openedAt(path: string) {
  const pinia = createPinia();
  setActivePinia(pinia);
  await useRepoStore().open('/r');
  const review = useReviewStore();
  review.setTarget({ kind: 'range', from: 'main', to: 'topic', threeDot: false });
  const channel = shell.channelOf('diff');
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

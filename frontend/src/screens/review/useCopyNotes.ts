// Copies the review's notes as Markdown, headed by the reviewed target; the
// notes block's button and the palette share it.
import { useI18n } from 'vue-i18n';
import { useReviewStore } from '../../stores/review/store';
import { targetLabel } from '../../model/reviewTarget';
import { useToastsStore } from '../../stores/toasts';
import { notesMarkdown } from './reviewFiles';
import { useClipboard } from '../../composables/frame/useClipboard';

export function useCopyNotes(): () => Promise<void> {
  const { t } = useI18n();
  const review = useReviewStore();
  const toasts = useToastsStore();
  const { copyText } = useClipboard();

  return async () => {
    const target = review.target;
    const label = target ? targetLabel(target) || t(`review.target.${target.kind}`) : '';
    if (await copyText(notesMarkdown(t('review.notesHeading', { target: label }), review.notes))) {
      toasts.push({ kind: 'success', key: 'review.notesCopied' });
    }
  };
}

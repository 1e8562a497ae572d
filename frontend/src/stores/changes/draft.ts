// The commit draft of one repository: the message, amend and sign-off, the
// commit context git reports (HEAD's message, the template, a prepared
// message), and the message git offers, which fills a draft the user has not
// edited.
import type * as v from 'valibot';
import { ref, shallowRef, type ShallowRef } from 'vue';
import { commitContext, toAppError, type AppError } from '../../client';
import type { CommitContext as CommitContextRecord } from '../../schemas';
import { emptyDraft, isMessageUnchanged, joinMessage, splitMessage, stripCommentLines, type CommitDraft } from './message';

export type CommitContext = v.InferOutput<typeof CommitContextRecord>;

export function createCommitDraft(root: () => string | null, actionError: ShallowRef<AppError | null>) {
  const context = shallowRef<CommitContext | null>(null);
  const draft = ref<CommitDraft>(emptyDraft());

  function setMessage(text: string): void {
    draft.value = { ...draft.value, ...splitMessage(text) };
  }

  function setDraft(patch: Partial<CommitDraft>): void {
    const before = draft.value;
    const next = { ...before, ...patch };
    const headMessage = context.value?.headMessage ?? null;
    if (patch.amend === true && !before.amend && headMessage !== null) {
      if (next.subject.trim() === '' && next.body.trim() === '') {
        draft.value = next;
        setMessage(headMessage);
        return;
      }
    }
    if (patch.amend === false && before.amend && headMessage !== null && joinMessage(next) === joinMessage(splitMessage(headMessage))) {
      next.subject = '';
      next.body = '';
    }
    draft.value = next;
  }

  // The message git prepared (a merge's, a template) fills an untouched draft. While the
  // user has not edited it, it follows the offer: a merge that ends within a pull takes
  // its message away again, which must not stay behind for the next commit.
  let offeredMessage = '';
  function offerMessage(offered: string): void {
    const now = draft.value;
    if (!now.amend && isMessageUnchanged(now, offeredMessage)) setMessage(offered);
    offeredMessage = offered;
  }

  async function loadContext(): Promise<CommitContext | null> {
    const shown = root();
    if (shown === null) return null;
    try {
      const answer = await commitContext(shown);
      if (root() !== shown) return null;
      context.value = answer;
      offerMessage(answer.preparedMessage ?? stripCommentLines(answer.template ?? ''));
      return answer;
    } catch (reason) {
      actionError.value = toAppError(reason);
      return null;
    }
  }

  /** Forgets the draft and the context: another repository. */
  function reset(): void {
    draft.value = emptyDraft();
    context.value = null;
    offeredMessage = '';
  }

  /**
   * Forgets the context, which may no longer be git's (the repository changed while another
   * model stood in), and what it offered (a merge's message), until it is read again.
   */
  function forgetContext(): void {
    context.value = null;
    offerMessage('');
  }

  return { context, draft, setMessage, setDraft, loadContext, reset, forgetContext };
}

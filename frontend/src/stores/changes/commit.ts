// The commit of the staged changes with the draft's message: a queued write
// that waits for the writes before it, then empties the draft (keeping the
// sign-off) and reads the new context.
import { computed, ref, type ComputedRef } from 'vue';
import { commit as commitCall } from '../../client';
import type { createCommitDraft } from './draft';
import { emptyDraft, joinMessage } from './message';
import type { WriteQueue } from './writes';

export interface CommitOptions {
  draft: Pick<ReturnType<typeof createCommitDraft>, 'draft' | 'context' | 'loadContext'>;
  writes: Pick<WriteQueue, 'queueWrite' | 'blocking'>;
  stagedCount: ComputedRef<number>;
  unmerged: ComputedRef<boolean>;
  onCommitted?: (hash: string) => void;
}

export function createCommit(options: CommitOptions) {
  const { draft, context, loadContext } = options.draft;
  const { queueWrite, blocking } = options.writes;
  const lastCommit = ref<string | null>(null);

  const canCommit = computed(() => {
    const now = draft.value;
    return (
      !blocking.value &&
      !options.unmerged.value &&
      now.subject.trim() !== '' &&
      (options.stagedCount.value > 0 || now.amend) &&
      !(now.amend && context.value?.unborn === true)
    );
  });

  function commit(): Promise<boolean> {
    if (!canCommit.value) return Promise.resolve(false);
    const now = draft.value;
    const request = { message: joinMessage(now), amend: now.amend, signoff: now.signoff };
    return queueWrite({
      kind: 'commit',
      files: 0,
      path: null,
      reload: { unstaged: { kind: 'none' }, staged: { kind: 'full' } },
      run: async (root) => {
        const answer = await commitCall(root, request);
        lastCommit.value = answer.hash;
        draft.value = { ...emptyDraft(), signoff: draft.value.signoff };
        void loadContext();
        options.onCommitted?.(answer.hash);
      },
      move: null,
    });
  }

  return { lastCommit, canCommit, commit };
}

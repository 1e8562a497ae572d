// The clean-up dialog's texts: the main branch's label, the empty and status
// lines, the confirm label and each row's reason line.
import { computed } from 'vue';
import { useI18n } from 'vue-i18n';
import { useErrorMessage } from '../../composables/errorMessage';
import { homeRelative } from '../../helpers';
import type { CleanupRow, CleanupStore } from '../../stores/cleanup';

const goneKeys = {
  'gone-applied': ['cleanup.reason.goneApplied', 'cleanup.reason.upstreamApplied'],
  gone: ['cleanup.reason.gone', 'cleanup.reason.upstreamGone'],
  'gone-unchecked': ['cleanup.reason.goneUnchecked', 'cleanup.reason.upstreamUnchecked'],
} as const;

export function cleanupTexts(store: CleanupStore, home: () => string | null) {
  const { t } = useI18n();
  const { errorMessage } = useErrorMessage();

  const mainLabel = computed(() => store.main ?? t('cleanup.theMainBranch'));
  const body = computed(() => t('cleanup.body', { main: mainLabel.value }));
  const emptyText = computed(() => (store.main === null ? t('cleanup.noMain') : t('cleanup.empty', { main: mainLabel.value })));
  const failureText = computed(() => {
    if (!store.error) return '';
    return t('cleanup.listFailed', { message: errorMessage(store.error) });
  });
  const status = computed(() => {
    if (store.loading) return t('cleanup.loading');
    return store.error === null && store.rows.length === 0 ? emptyText.value : '';
  });
  const confirmLabel = computed(() => {
    const n = store.chosen.length;
    const m = store.chosenWorktrees;
    if (store.loading || n === 0) return t('cleanup.confirmNone');
    if (m === 0) return t('cleanup.confirm', { n }, n);
    if (m === 1) return t('cleanup.confirmWithWorktree', { n }, n);
    return t('cleanup.confirmWithWorktrees', { n, m });
  });

  function reasonOf(row: CleanupRow): string {
    const main = mainLabel.value;
    let reason: string;
    if (row.reason === 'merged') reason = t('cleanup.reason.merged', { main });
    else if (row.reason === 'no-commits') reason = t('cleanup.reason.noCommits');
    else {
      const [withRemote, withoutRemote] = goneKeys[row.reason];
      reason = row.remote !== null ? t(withRemote, { remote: row.remote, main }) : t(withoutRemote, { main });
    }
    if (row.worktree === null) return reason;
    const path = homeRelative(row.worktree, home());
    return `${reason} · ${row.locked ? t('cleanup.worktreeLocked', { path }) : t('cleanup.worktree', { path })}`;
  }

  return { mainLabel, body, emptyText, failureText, status, confirmLabel, reasonOf };
}

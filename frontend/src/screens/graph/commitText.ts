// Dates and badges of one commit as the summary and the hover card show them.
import { computed, type Ref as VueRef } from 'vue';
import { useI18n } from 'vue-i18n';
import { useNow } from '../../composables/frame/shared';
import { formatDateTime, relativeAge } from '../../helpers';
import type { CommitRow, Ref } from '../../schemas';
import { badgesForRow, refsByName } from './badges';

export function useCommitText(commit: VueRef<CommitRow>, refs: VueRef<readonly Ref[]>) {
  const { t, locale } = useI18n();
  const now = useNow();
  const age = computed(() => {
    const { unit, n } = relativeAge(commit.value.author.time, now.value);
    return t(`dateLong.${unit}`, { n }, n);
  });
  const date = computed(() => formatDateTime(commit.value.author.time, locale.value));
  // Grouped once per refs list, not again for each commit shown: a repository may hold tens of thousands.
  const byName = computed(() => refsByName(refs.value));
  const badges = computed(() => badgesForRow(commit.value.refs, byName.value, commit.value.hash));
  return { age, date, badges };
}

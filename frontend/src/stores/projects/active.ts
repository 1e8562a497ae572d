// Which project is active, which of its repositories shows, and the project
// view that takes the main area while it has more than one member.
import { computed } from 'vue';
import { samePath } from '../../helpers';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import type { ProjectList } from './list';
import type { MemberRow } from './members';

export function createActiveProject(list: ProjectList) {
  const settings = useSettingsStore();
  const repoStore = useRepoStore();

  const active = computed(() => (settings.values.activeProject === null ? null : (list.find(settings.values.activeProject) ?? null)));
  const activeMembers = computed<MemberRow[]>(() => (active.value ? list.members(active.value) : []));
  const multi = computed(() => activeMembers.value.length > 1);
  const shownPath = computed(() => repoStore.shownPath);
  const view = computed(() => {
    const mode = settings.values.layoutMode;
    return (mode === 'overview' || mode === 'changes') && multi.value ? mode : null;
  });

  const isShown = (path: string) => shownPath.value !== null && samePath(shownPath.value, path);

  return { active, activeMembers, multi, shownPath, view, isShown };
}

export type ActiveProject = ReturnType<typeof createActiveProject>;

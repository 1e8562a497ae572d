// The settings of older versions become projects: their scan folders folder
// projects, and what they had open the active project.
import { projectCreateFolder, projectForPath } from '../../client';
import { samePath } from '../../helpers';
import { useSettingsStore } from '../settings';
import type { ActiveProject } from './active';
import type { ProjectList } from './list';
import type { ProjectOpening } from './opening';

export function createMigration(list: ProjectList, { active }: ActiveProject, { recordOpening }: ProjectOpening) {
  const settings = useSettingsStore();
  const { folderProjectOf, storeProject } = list;

  /** Turns the settings of older versions into projects; never reports a failure. */
  async function migrateSettings(): Promise<void> {
    const legacy = settings.legacy;
    if (!legacy) return;
    for (const folder of legacy.scanRoots) {
      if (folderProjectOf(folder)) continue;
      await projectCreateFolder(folder).then(storeProject, () => undefined);
    }
    let activeId: number | null = null;
    if (legacy.layoutMode === 'project') {
      activeId = active.value?.id ?? null;
    } else if (legacy.layoutMode === 'folder' && legacy.folderView) {
      const known = folderProjectOf(legacy.folderView);
      const made =
        known ??
        (await projectCreateFolder(legacy.folderView).then(
          (p) => (storeProject(p), p),
          () => null,
        ));
      activeId = made?.id ?? null;
    } else if (legacy.lastRepository !== null) {
      const last = legacy.lastRepository;
      if (active.value?.members.some((m) => samePath(m.path, last))) {
        recordOpening(active.value.id, last);
        activeId = active.value.id;
      } else {
        const found = await projectForPath(last).catch(() => null);
        if (found) {
          storeProject(found.project);
          recordOpening(found.project.id, found.repository);
          activeId = found.project.id;
        }
      }
    }
    if (settings.values.activeProject !== activeId) await settings.update('activeProject', activeId);
    await settings.dropLegacy();
  }

  return migrateSettings;
}

// The frame's start-up after it mounts, in order: each step handles its own
// failure, so a failing step never keeps the frame from showing.
import { setGitExecutable } from '../../client';
import { applyShortcutOverrides, shortcutRegistry } from '../../composables/shortcuts';
import { useProjectsStore } from '../../stores/projects';
import { useIndexStore } from '../../stores/repoIndex';
import { useSettingsStore } from '../../stores/settings';
import { useTabsStore } from '../../stores/tabs';

export async function startFrame(): Promise<void> {
  const settings = useSettingsStore();
  const projects = useProjectsStore();
  applyShortcutOverrides(shortcutRegistry(), settings.values.shortcuts);
  const git = settings.values.gitExecutable;
  if (git !== null) await setGitExecutable(git).catch((error: unknown) => console.warn('git executable refused', error));
  void useIndexStore().load();
  await projects.load();
  useTabsStore().prune(projects.projects.map((project) => project.id));
  await projects.migrateSettings();
  await projects.restore();
}

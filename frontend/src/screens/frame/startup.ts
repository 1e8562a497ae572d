// The frame's start-up after it mounts, in order: each step handles its own
// failure, so a failing step never keeps the frame from showing.
import { applyShortcutOverrides, shortcutRegistry } from '../../stores/shortcutRegistry';
import { takeEarlyReads } from '../../stores/earlyReads';
import { useProjectsStore } from '../../stores/projects';
import { useRepoIndexStore } from '../../stores/repoIndex';
import { useSettingsStore } from '../../stores/settings';
import { useSettingsScreenStore } from '../../stores/settingsScreen';
import { useTabsStore } from '../../stores/tabs';
import { loadLater } from './later';

export async function startFrame(): Promise<void> {
  const settings = useSettingsStore();
  const projects = useProjectsStore();
  const reads = takeEarlyReads();
  applyShortcutOverrides(shortcutRegistry(), settings.values.shortcuts);
  // The settings page then shows this probe's answer instead of asking again.
  const git = settings.values.gitExecutable;
  if (git !== null) await useSettingsScreenStore().probe(git);
  void useRepoIndexStore().load(reads?.repositories);
  await projects.load(reads?.projects);
  performance.mark('talvoru:projects-loaded');
  // The screens the home list does not show load after its frame.
  requestAnimationFrame(() => setTimeout(() => void loadLater(), 0));
  useTabsStore().prune(projects.projects.map((project) => project.id));
  await projects.migrateSettings();
  await projects.restore();
}

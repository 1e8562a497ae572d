// The frame's start-up after it mounts, in order: each step handles its own
// failure, so a failing step never keeps the frame from showing.
import { checkedProjects, checkedRepositories, listRepositories, projects as listProjects } from '../../client';
import { applyShortcutOverrides, shortcutRegistry } from '../../composables/shortcuts';
import { useProjectsStore } from '../../stores/projects';
import { useRepoIndexStore } from '../../stores/repoIndex';
import { useSettingsStore } from '../../stores/settings';
import { useSettingsScreenStore } from '../../stores/settingsScreen';
import { useTabsStore } from '../../stores/tabs';
import { loadLater } from './later';

type Early = { projects: ReturnType<typeof listProjects>; repositories: ReturnType<typeof listRepositories> };
let early: Early | null = null;

/** The two lists the home screen draws, as the entry asked for them (unchecked answers). */
export interface EarlyLists {
  projects: Promise<unknown>;
  repositories: Promise<unknown>;
}

/**
 * Takes the two lists the home screen draws, which the entry asked for with
 * the settings file, so their round trips overlap the page's module and the
 * settings; `startFrame` takes the answers once.
 */
export function startEarlyReads(lists: EarlyLists): void {
  early = { projects: checkedProjects(lists.projects), repositories: checkedRepositories(lists.repositories) };
  // Failures are handled where the answers are awaited.
  early.projects.catch(() => undefined);
  early.repositories.catch(() => undefined);
}

export async function startFrame(): Promise<void> {
  const settings = useSettingsStore();
  const projects = useProjectsStore();
  const reads = early;
  early = null;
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

// The texts of the home screen: its summary line, the scan's progress and the
// count and scan state of each project row.
import { computed } from 'vue';
import { useI18n } from 'vue-i18n';
import { homeRelative, relativeAge, samePath } from '../../helpers';
import type { Project } from '../../schemas';
import { useProjectsStore } from '../../stores/projects';
import { useRepoIndexStore, type FolderScanState } from '../../stores/repoIndex';
import { useHomeFolder, useNow } from './shared';

export function useHomeSummary() {
  const { t } = useI18n();
  const repoIndex = useRepoIndexStore();
  const projects = useProjectsStore();
  const now = useNow();
  const home = useHomeFolder();

  const plural = (key: string, n: number) => t(key, { n }, n);

  function folderState(folder: string): FolderScanState | undefined {
    const scan = repoIndex.scan;
    if (scan.kind !== 'scanning') return undefined;
    for (const [known, state] of scan.folders) if (samePath(known, folder)) return state;
    return undefined;
  }

  function folderFailed(folder: string): boolean {
    const state = folderState(folder);
    if (state === undefined) return [...repoIndex.folderErrors.keys()].some((known) => samePath(known, folder));
    return state === 'error';
  }

  const progressLine = computed(() => {
    const scan = repoIndex.scan;
    if (scan.kind !== 'scanning') return '';
    return `${plural('home.foldersScanned', scan.scanned)}, ${plural('home.repositoriesFound', scan.found)}`;
  });

  const summary = computed(() => {
    const scan = repoIndex.scan;
    if (scan.kind === 'scanning') return plural('home.scanningFolders', scan.folders.size);
    if (!repoIndex.loaded || !projects.loaded) return t('home.loading');
    const { repositories, worktrees } = repoIndex.counts;
    const parts = {
      projects: plural('home.projectCount', projects.projects.length),
      repositories: plural('home.repositories', repositories),
      worktrees: plural('home.worktrees', worktrees),
    };
    const head = t(worktrees > 0 ? 'home.summaryWithWorktrees' : 'home.summary', parts);
    const failed = projects.folders.filter(folderFailed).length;
    if (failed > 0) return `${head} ${plural('home.foldersFailed', failed)}`;
    const last = repoIndex.lastScanAt;
    if (last === null) return head;
    const age = relativeAge(last, now.value);
    const ago = age.unit === 'now' ? t('dateLong.now') : plural(`dateLong.${age.unit}`, age.n);
    return `${head} ${t('home.lastScan', { ago })}`;
  });

  function projectCount(project: Project): string {
    if (project.kind === 'list') return plural('project.repositories', project.members.length);
    const counts = projects.folderCounts(project);
    const hand = project.members.filter((m) => m.origin === 'hand').length;
    const repositories = counts.repositories + hand;
    const parts = [
      ...(repositories > 0 ? [plural('home.repositories', repositories)] : []),
      ...(counts.worktrees > 0 ? [plural('home.worktrees', counts.worktrees)] : []),
    ];
    return parts.length > 0 ? parts.join(', ') : t('home.folderState.empty');
  }

  function projectScan(project: Project): string {
    if (project.kind !== 'folder' || project.folder === null) return '';
    const state = folderState(project.folder);
    if (state === 'queued' || state === 'scanning') return t(`home.folderState.${state}`);
    return folderFailed(project.folder) ? t('home.folderState.notFound') : '';
  }

  function shortAgo(time: number | null): string {
    if (time === null) return '';
    const age = relativeAge(time, now.value);
    return age.unit === 'now' ? t('date.now') : t(`date.${age.unit}`, { n: age.n });
  }

  const displayPath = (path: string) => homeRelative(path, home.value);

  return { summary, progressLine, folderState, folderFailed, projectCount, projectScan, shortAgo, displayPath };
}

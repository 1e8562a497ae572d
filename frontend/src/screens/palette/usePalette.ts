// The palette's state: query, cursor, rows, and running a row.
import { computed, ref } from 'vue';
import { useI18n } from 'vue-i18n';
import { useHomeFolder } from '../../composables/frame/shared';
import { homeRelative } from '../../helpers';
import { useProjectsStore } from '../../stores/projects';
import { useSettingsStore } from '../../stores/settings';
import { useShellStore } from '../../stores/shell';
import { paletteCommands } from './commands';
import { paletteProjects, paletteRepositories, paletteRows, withRecent, type PaletteRow } from './rows';

export function usePalette() {
  const { t } = useI18n();
  const settings = useSettingsStore();
  const projects = useProjectsStore();
  const shell = useShellStore();
  const home = useHomeFolder();
  const query = ref('');
  const cursor = ref(0);

  const projectItems = computed(() => {
    const recentIds = new Set(projects.recent.map((project) => project.id));
    return paletteProjects({
      sorted: projects.sorted,
      recentIds,
      context: (project) =>
        project.kind === 'folder' && project.folder !== null
          ? homeRelative(project.folder, home.value)
          : t('project.repositories', project.members.length),
      open: (project) => projects.open(project.id),
    });
  });
  const repositoryItems = computed(() =>
    paletteRepositories({
      projects: projects.sorted,
      active: projects.active,
      members: projects.members,
      show: (path) => projects.show(path),
      open: (project, path) => projects.open(project.id, path),
    }),
  );
  const rows = computed<PaletteRow[]>(() =>
    paletteRows({
      query: query.value,
      commands: paletteCommands(),
      label: (command) => t(`palette.commandsById.${command.id}`),
      recents: settings.values.paletteRecents,
      projects: projectItems.value,
      repositories: repositoryItems.value,
    }),
  );
  const isEmpty = computed(() => rows.value.length === 0);

  function setQuery(text: string) {
    query.value = text;
    cursor.value = 0;
  }

  function move(step: 1 | -1) {
    cursor.value = Math.min(Math.max(0, rows.value.length - 1), Math.max(0, cursor.value + step));
  }

  function close() {
    shell.closePalette();
    query.value = '';
    cursor.value = 0;
  }

  async function run(row: PaletteRow | undefined) {
    if (!row) return;
    if (row.labelKey !== '') void settings.update('paletteRecents', withRecent(settings.values.paletteRecents, row.command.id));
    close();
    await row.command.run();
  }

  return { query, cursor, rows, isEmpty, setQuery, move, close, run };
}

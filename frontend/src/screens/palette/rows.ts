// The palette's rows: recent commands, commands, projects and repositories,
// filtered by the typed words.
import { matchesQuery, pathKey } from '../../helpers';
import type { Project } from '../../schemas';
import type { MemberRow } from '../../stores/projects';
import type { PaletteCommand } from './commands';

export type PaletteSection = 'recent' | 'commands' | 'projects' | 'repos';
export type ItemIcon = 'folder' | 'layers' | 'list-tree' | 'folder-git-2';

export interface PaletteItem {
  path: string;
  name: string;
  context: string;
  featured: boolean;
  icon: ItemIcon;
  run: () => void | Promise<unknown>;
}

export interface PaletteRow {
  command: PaletteCommand;
  /** Empty for project and repository rows. */
  labelKey: string;
  label: string;
  context?: string;
  icon?: ItemIcon;
  section: PaletteSection;
}

export const recentsKept = 3;

/** The recents list after running `id`: it goes first, repeats dropped, cut to three. */
export function withRecent(recents: readonly string[], id: string): string[] {
  return [id, ...recents.filter((other) => other !== id)].slice(0, recentsKept);
}

function itemRows(items: readonly PaletteItem[], query: string, section: 'projects' | 'repos', prefix: string): PaletteRow[] {
  const blank = query.trim() === '';
  return items
    .filter((item) => (blank ? item.featured : matchesQuery(`${item.name} ${item.context}`, query)))
    .map((item) => ({
      command: { id: `${prefix}${item.path}`, enabled: () => true, run: item.run },
      labelKey: '',
      label: item.name,
      context: item.context,
      icon: item.icon,
      section,
    }));
}

export interface PaletteInput {
  query: string;
  commands: readonly PaletteCommand[];
  label: (command: PaletteCommand) => string;
  recents: readonly string[];
  projects: readonly PaletteItem[];
  repositories: readonly PaletteItem[];
}

export function paletteRows(input: PaletteInput): PaletteRow[] {
  const kept = input.commands
    .filter((command) => command.enabled())
    .map((command) => ({ command, label: input.label(command) }))
    .filter(({ label }) => matchesQuery(label, input.query));
  const commandRow = ({ command, label }: (typeof kept)[number], section: PaletteSection): PaletteRow => ({
    command,
    labelKey: `palette.commandsById.${command.id}`,
    label,
    section,
  });
  const recent: PaletteRow[] = [];
  if (input.query.trim() === '') {
    for (const id of input.recents) {
      const found = kept.find((entry) => entry.command.id === id);
      if (found && !recent.some((row) => row.command.id === id)) recent.push(commandRow(found, 'recent'));
    }
  }
  const recentIds = new Set(recent.map((row) => row.command.id));
  return [
    ...recent,
    ...kept.filter(({ command }) => !recentIds.has(command.id)).map((entry) => commandRow(entry, 'commands')),
    ...itemRows(input.projects, input.query, 'projects', 'project:'),
    ...itemRows(input.repositories, input.query, 'repos', 'repo:'),
  ];
}

export interface ProjectItemsInput {
  sorted: readonly Project[];
  recentIds: ReadonlySet<number>;
  context: (project: Project) => string;
  open: (project: Project) => void | Promise<unknown>;
}

export function paletteProjects(input: ProjectItemsInput): PaletteItem[] {
  return input.sorted.map((project) => ({
    path: String(project.id),
    name: project.name,
    context: input.context(project),
    featured: project.pinned || input.recentIds.has(project.id),
    icon: project.kind === 'folder' ? 'folder' : 'layers',
    run: () => input.open(project),
  }));
}

export interface RepositoryItemsInput {
  projects: readonly Project[];
  active: Project | null;
  members: (project: Project) => readonly MemberRow[];
  show: (path: string) => void | Promise<unknown>;
  open: (project: Project, path: string) => void | Promise<unknown>;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/**
 * One item per repository of any project: the active project's first, then by
 * the project opened most recently (never opened last), then project name.
 */
export function paletteRepositories(input: RepositoryItemsInput): PaletteItem[] {
  const others = input.projects
    .filter((project) => project.id !== input.active?.id)
    .sort((a, b) => (b.openedAt ?? -Infinity) - (a.openedAt ?? -Infinity) || collator.compare(a.name, b.name));
  const ordered = input.active ? [input.active, ...others] : others;
  const seen = new Set<string>();
  const featured: PaletteItem[] = [];
  const rest: PaletteItem[] = [];
  for (const project of ordered) {
    const isActive = project.id === input.active?.id;
    for (const row of input.members(project)) {
      const key = pathKey(row.path);
      if (row.missing || seen.has(key)) continue;
      seen.add(key);
      const item: PaletteItem = {
        path: row.path,
        name: row.entry?.name ?? row.name,
        context: project.name,
        featured: isActive,
        icon: row.entry?.kind === 'worktree' ? 'list-tree' : 'folder-git-2',
        run: isActive ? () => input.show(row.path) : () => input.open(project, row.path),
      };
      (isActive ? featured : rest).push(item);
    }
  }
  rest.sort((a, b) => collator.compare(a.name, b.name));
  return [...featured, ...rest];
}

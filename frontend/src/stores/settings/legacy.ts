// Keys of older versions of settings.json and what they become.
import * as v from 'valibot';
import { ComparisonPair, type SettingKey, type SettingsValues } from './rules';

export const legacyKeys = ['scanRoots', 'lastRepository', 'folderView', 'projectTab'] as const;

/** What the projects store turns into folder projects and the active project, then drops. */
export interface LegacySettings {
  scanRoots: string[];
  lastRepository: string | null;
  folderView: string | null;
  layoutMode: 'project' | 'folder' | null;
}

/** The raw stored values the migration reads (undefined: absent from the file). */
export interface StoredLegacy {
  layoutMode: unknown;
  compare: unknown;
  scanRoots: unknown;
  lastRepository: unknown;
  folderView: unknown;
  projectTab: unknown;
}

export interface Migration {
  /** New values to write, in order; keys already pending are left out. */
  writes: [SettingKey, unknown][];
  deleteCompare: boolean;
  legacy: LegacySettings | null;
}

const oldMainViews: Record<string, 'overview' | 'changes'> = { project: 'overview', folder: 'changes' };

const isNonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const pathOrNull = (value: unknown) => (isNonEmptyText(value) ? value : null);

export function migrateSettings(
  stored: StoredLegacy,
  checked: Pick<SettingsValues, 'activeProject' | 'tabs'>,
  pending: ReadonlySet<string>,
): Migration {
  const writes: [SettingKey, unknown][] = [];
  const write = (key: SettingKey, value: unknown) => {
    if (!pending.has(key)) writes.push([key, value]);
  };

  const oldView = typeof stored.layoutMode === 'string' ? oldMainViews[stored.layoutMode] : undefined;
  if (oldView) write('layoutMode', oldView);

  const wasComparing = stored.layoutMode === 'compare';
  if (wasComparing) write('layoutMode', 'graph');
  const deleteCompare = stored.compare !== undefined;
  if (deleteCompare && wasComparing && checked.activeProject !== null) {
    const pair = v.safeParse(ComparisonPair, stored.compare);
    const project = String(checked.activeProject);
    if (pair.success && !Object.prototype.hasOwnProperty.call(checked.tabs, project)) {
      write('tabs', { ...checked.tabs, [project]: { comparisons: [pair.output], active: 1 } });
    }
  }

  const allAbsent = legacyKeys.every((key) => stored[key] === undefined);
  const legacy: LegacySettings | null =
    allAbsent && !oldView
      ? null
      : {
          scanRoots: Array.isArray(stored.scanRoots) && stored.scanRoots.every(isNonEmptyText) ? [...stored.scanRoots] : [],
          lastRepository: pathOrNull(stored.lastRepository),
          folderView: pathOrNull(stored.folderView),
          layoutMode: oldView ? (stored.layoutMode as 'project' | 'folder') : null,
        };
  return { writes, deleteCompare, legacy };
}

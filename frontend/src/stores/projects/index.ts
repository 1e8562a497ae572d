// The store `projects`: the project list, which project is active and which of
// its repositories shows. Every failing project command shows an error toast
// and answers null; nothing here rejects.
import { defineStore } from 'pinia';
import { useRepoIndexStore } from '../repoIndex';
import { createActiveProject } from './active';
import { createOpenByPath } from './byPath';
import { createEditing } from './editing';
import { createNoteFound } from './found';
import { createProjectList } from './list';
import { createLoading } from './loading';
import { createMembership } from './membership';
import { createMigration } from './migrate';
import { createOpening } from './opening';
import { createPins } from './pins';

export * from './members';

export const useProjectsStore = defineStore('projects', () => {
  const list = createProjectList();
  const shown = createActiveProject(list);
  const opening = createOpening(list, shown);
  const pins = createPins(list, opening.forgetProject);
  const { loaded, loadError, load } = createLoading(list, pins);
  const editing = createEditing(list, opening);
  const byPath = createOpenByPath(list, shown, opening, editing);
  const membership = createMembership(list, shown, opening);
  const noteFound = createNoteFound(list, opening);
  const migrateSettings = createMigration(list, shown, opening);

  // The index's scans read the folder projects' folders and report what they find here.
  useRepoIndexStore().attachProjects({ folders: () => list.folders.value, found: noteFound, folderDone: () => void load() });

  return {
    projects: list.projects,
    loaded,
    loadError,
    active: shown.active,
    activeMembers: shown.activeMembers,
    multi: shown.multi,
    view: shown.view,
    shownPath: shown.shownPath,
    sorted: list.sorted,
    pinned: list.pinned,
    recent: list.recent,
    folders: list.folders,
    load,
    find: list.find,
    members: list.members,
    isShown: shown.isShown,
    folderProjectOf: list.folderProjectOf,
    holding: list.holding,
    leaving: list.leaving,
    folderCounts: list.folderCounts,
    show: opening.show,
    open: opening.open,
    openFolder: byPath.openFolder,
    openPath: byPath.openPath,
    openRepository: byPath.openRepository,
    openNeighbour: opening.openNeighbour,
    close: opening.close,
    restore: opening.restore,
    noteFound,
    create: editing.create,
    createFolder: editing.createFolder,
    rename: editing.rename,
    setMembers: membership.setMembers,
    removeMember: membership.removeMember,
    join: membership.join,
    setPinned: pins.setPinned,
    remove: editing.remove,
    migrateSettings,
    askRemoveMember: membership.askRemoveMember,
  };
});

export type ProjectsStore = ReturnType<typeof useProjectsStore>;

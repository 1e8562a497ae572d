// What the index's folder scans find joins its folder project, before any
// member added by hand with the same path.
import { samePath } from '../../helpers';
import type { RepoEntry } from '../../schemas';
import type { ProjectList } from './list';
import type { ProjectOpening } from './opening';

export function createNoteFound(list: ProjectList, { foundInFolder }: ProjectOpening) {
  return function noteFound(entry: RepoEntry, folder: string): void {
    const project = list.folderProjectOf(folder);
    if (!project) return;
    const existing = project.members.find((member) => samePath(member.path, entry.path));
    if (!existing || existing.origin === 'hand') {
      const others = project.members.filter((member) => !samePath(member.path, entry.path));
      const folderMembers = [...others.filter((m) => m.origin === 'folder'), { path: entry.path, origin: 'folder' as const }].sort(
        (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0),
      );
      list.storeProject({ ...project, members: [...folderMembers, ...others.filter((m) => m.origin === 'hand')] });
    }
    foundInFolder(project.id, entry.path);
  };
}

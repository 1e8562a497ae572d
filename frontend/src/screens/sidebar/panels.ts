import { Cloud, FolderGit2, GitBranch, ListTree, Tag } from '@lucide/vue';
import type { SidebarPanelId } from '../../stores/shell';

/** The panels in rail order, with their title keys and icons. */
export const sidebarPanels = [
  { id: 'repos', title: 'sidebar.repositories', icon: FolderGit2 },
  { id: 'local', title: 'sidebar.branches', icon: GitBranch },
  { id: 'remote', title: 'sidebar.remoteBranches', icon: Cloud },
  { id: 'tags', title: 'sidebar.tags', icon: Tag },
  { id: 'worktrees', title: 'sidebar.worktrees', icon: ListTree },
] as const satisfies readonly { id: SidebarPanelId; title: string; icon: unknown }[];

export const railButtonId = (id: SidebarPanelId) => `sidebar-button-${id}`;
export const panelElementId = (id: SidebarPanelId) => `sidebar-panel-${id}`;

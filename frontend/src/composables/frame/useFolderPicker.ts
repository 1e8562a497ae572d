// The folder chooser as the frame, the home screens and the palette use it.
import { chooseFolder } from '../../stores/folderChooser';
import { useProjectsStore } from '../../stores/projects';

export function useFolderPicker() {
  const projects = useProjectsStore();
  return {
    /** Opens the chosen folder: its repository, or a folder project of it. */
    async openFolder(): Promise<string | null> {
      const folder = await chooseFolder();
      if (folder !== null) await projects.openPath(folder);
      return folder;
    },
    /** Makes the chosen folder a folder project and scans it, without opening it. */
    async addFolder(): Promise<string | null> {
      const folder = await chooseFolder();
      if (folder !== null) await projects.createFolder(folder);
      return folder;
    },
  };
}

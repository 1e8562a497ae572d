// The folder chooser as the frame, the home screens and the palette use it.
import { pickFolder, toAppError } from '../../client';
import { useProjectsStore } from '../../stores/projects';
import { useToastsStore } from '../../stores/toasts';

async function choose(): Promise<string | null> {
  try {
    const folder = await pickFolder();
    return folder === null || folder === '' ? null : folder;
  } catch (reason) {
    const error = toAppError(reason);
    useToastsStore().push({ kind: 'error', key: 'home.pickerFailed', output: error.detail ?? error.message });
    return null;
  }
}

export function useFolderPicker() {
  const projects = useProjectsStore();
  return {
    /** Opens the chosen folder: its repository, or a folder project of it. */
    async openFolder(): Promise<string | null> {
      const folder = await choose();
      if (folder !== null) await projects.openPath(folder);
      return folder;
    },
    /** Makes the chosen folder a folder project and scans it, without opening it. */
    async addFolder(): Promise<string | null> {
      const folder = await choose();
      if (folder !== null) await projects.createFolder(folder);
      return folder;
    },
  };
}

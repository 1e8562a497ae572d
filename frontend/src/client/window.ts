// What the page asks of the shell itself: the folder chooser, the home folder,
// file drops, the repository change events, updates, the restart and the
// collection of the page's garbage.
export {
  checkForUpdate,
  collectGarbage,
  downloadAndInstallUpdate,
  listenDragDrop,
  listenRepoChanged,
  pickFolder,
  resolveHomeFolder,
  restartApp,
  type DragDropEvent,
  type UpdateDownloadEvent,
  type UpdateFound,
} from '../bridge';

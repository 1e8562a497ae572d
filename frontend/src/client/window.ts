// What the page asks of the shell itself: the folder chooser, the home folder,
// file drops, the repository change events, updates and the restart.
export {
  checkForUpdate,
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

// What the page asks of the shell itself: the folder chooser, the home folder,
// file drops, the repository change events, updates, the restart and the
// page's memory given back.
export {
  checkForUpdate,
  downloadAndInstallUpdate,
  listenDragDrop,
  listenRepoChanged,
  pickFolder,
  releaseMemory,
  resolveHomeFolder,
  restartApp,
  type DragDropEvent,
  type UpdateDownloadEvent,
  type UpdateFound,
} from '../bridge';

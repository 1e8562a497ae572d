export { AppError, toAppError } from './errors';
export { makeOperationId } from './operationId';
export { checkedAnswer, invokeCommand } from './invoke';
export { streamCommand, type StreamHandle } from './stream';
export { listenDragDrop, listenRepoChanged, type DragDropEvent } from './events';
export { errorMessageKey, type ErrorMessage } from './messages';
export { checkArguments } from './check';
export {
  checkForUpdate,
  downloadAndInstallUpdate,
  loadSettingsFile,
  pickFolder,
  releaseMemory,
  resolveHomeFolder,
  restartApp,
  type SettingsFileHandle,
  type UpdateDownloadEvent,
  type UpdateFound,
} from './plugins';

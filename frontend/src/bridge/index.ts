export { AppError, toAppError } from './errors';
export { makeOperationId } from './operationId';
export { invokeCommand } from './invoke';
export { streamCommand, type StreamHandle } from './stream';
export { listenRepoChanged } from './events';
export { errorMessageKey, type ErrorMessage } from './messages';
export { checkArguments } from './check';
export { loadSettingsFile, resolveHomeFolder, type SettingsFileHandle } from './plugins';

// One function per back-end command the page calls, filed as the back end
// groups them (app/commands/commands.json). Stores call these, never the
// bridge: each fills in the defaults and makes the operation id.
export * from './system';
export * from './repository';
export * from './walk';
export * from './changes';
export * from './branches';
export * from './history';
export * from './conflicts';
export * from './remotes';
export * from './stash';
export * from './worktrees';
export * from './compare';
export * from './cleanup';
export * from './review';
export * from './projects';
export * from './window';
export * from './defaults';
export * from './gitFailure';
export * from './bulkPlan';
export type { StreamHandle } from '../bridge';
export { AppError, errorMessageKey, makeOperationId, toAppError } from '../bridge';

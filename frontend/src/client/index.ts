// One function per back-end command the page calls, in one file per command
// group, named after the group (`group` in app/commands/commands.json, whose
// handlers are app/commands/<group>.cpp). Stores call these, never the
// bridge: each fills in the defaults and makes the operation id. The other
// files are what those share (`args`, `defaults`, `gitFailure`), the plan of a
// bulk operation (`bulkPlan`) and what the page asks of the shell itself
// (`window`).
export * from './system';
export * from './external';
export * from './git';
export * from './repo';
export * from './watch';
export * from './walk';
export * from './diff';
export * from './staging';
export * from './commit';
export * from './stash';
export * from './branches';
export * from './history';
export * from './conflicts';
export * from './remotes';
export * from './worktrees';
export * from './cleanup';
export * from './compare';
export * from './review';
export * from './highlight';
export * from './database';
export * from './projects';
export * from './scan';
export * from './window';
export * from './defaults';
export * from './gitFailure';
export * from './bulkPlan';
export type { StreamHandle } from '../bridge';
export { AppError, errorMessageKey, makeOperationId, toAppError } from '../bridge';

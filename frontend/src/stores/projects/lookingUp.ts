// Finding or making the project of a path the user named can take a while on
// a big folder: the status bar names it meanwhile.
import type { AppError } from '../../client';
import { baseName } from '../../helpers';
import { runOperation } from '../runOperation';

/** Runs `call` under the looking-up operation named after `path`; a failure is answered, not thrown. */
export function lookingUp<T>(path: string, call: (opId: string) => Promise<T>): Promise<T | AppError> {
  const failed = (error: AppError) => error;
  return runOperation({ prefix: 'project-for-path', label: 'lookingUp', options: { params: { name: baseName(path) } }, failed }, call);
}

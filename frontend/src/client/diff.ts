import * as v from 'valibot';
import { invokeCommand, makeOperationId, streamCommand, type StreamHandle } from '../bridge';
import { DiffFiles, DiffPage } from '../schemas';
import { type Arg } from './args';
import { defaultDiffOptions } from './defaults';

type DiffTarget = Arg<'diff', 'target'>;
type DiffOptions = Arg<'diff', 'options'>;

export function diff(
  repo: string,
  target: DiffTarget,
  onPage: (page: DiffPage, seq: number) => void,
  options: DiffOptions = defaultDiffOptions(),
  opId?: string,
): StreamHandle {
  return streamCommand('diff', { repo, target, options }, DiffPage, onPage, opId);
}

/** Null when none of the paths changed. */
export const diffPaths = (
  repo: string,
  target: DiffTarget,
  paths: string[],
  options: DiffOptions = defaultDiffOptions(),
  opId = makeOperationId('diff-paths'),
) => invokeCommand('diff_paths', { repo, target, paths, options, opId }, v.nullable(DiffFiles));

import { invokeCommand, makeOperationId } from '../bridge';
import { HighlightResult } from '../schemas';
import { type Arg } from './args';

export const highlightFile = (
  repo: string,
  at: Arg<'highlight_file', 'at'>,
  path: string,
  ranges: Arg<'highlight_file', 'ranges'> = null,
  opId = makeOperationId('hl'),
) => invokeCommand('highlight_file', { repo, at, path, ranges, opId }, HighlightResult);

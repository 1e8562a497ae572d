// Defaults the client functions fill in when a caller leaves them out.
import type { CommandArgs } from '../schemas';

type WalkOptions = CommandArgs<'walk_commits'>['options'];
type DiffOptions = CommandArgs<'diff'>['options'];
type ScanOptions = CommandArgs<'scan_folders'>['options'];

/** Folder names a scan skips; also the default of the `skipFolders` setting. */
export const defaultSkipFolders: readonly string[] = Object.freeze([
  'node_modules',
  '.cache',
  'target',
  'dist',
  'build',
  'out',
  '.venv',
  'venv',
  '__pycache__',
  '.next',
  '.nuxt',
  '.turbo',
  '.yarn',
  '.pnpm-store',
  '.gradle',
  '.idea',
  '.vscode',
]);

export const defaultMaxPages = 4;

// Factories, so no caller can change the defaults through a shared object.
// Instalments of 200: the first rows of a graph, filtered or not, come after as many
// commits as `git log -n 200` reads; a request still asks for 2,000 rows.
export const defaultWalkOptions = (): WalkOptions => ({ pageSize: 200, order: 'lazy' });

export const defaultDiffOptions = (): DiffOptions => ({
  renames: true,
  similarity: 50,
  context: 3,
  intraLine: true,
  ignoreWhitespace: false,
});

export const defaultScanOptions = (): ScanOptions => ({ skip: [...defaultSkipFolders], maxDepth: 2 });

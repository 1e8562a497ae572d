// Applies a diff stream's instalments to a store in batches. Instalments reach the page
// back to back, one task each; applied one by one, every instalment would redraw
// every view of the growing file list (a commit of thousands of files, dozens
// of times, each longer than the last). Instalments are held until the next
// animation frame and applied at its start in one update, so a stream of
// thousands of files redraws at most once a frame and never between two.
import type { AppError } from '../client';
import type { DiffPage, FileDiff } from '../schemas';

/** A diff's files as its instalments came in, with the newest instalment's totals. */
export interface StreamedChangeSet {
  files: readonly FileDiff[];
  additions: number;
  deletions: number;
  totalFiles: number;
  loading: boolean;
  error?: AppError;
}

export interface DiffPageBatcher {
  add: (page: DiffPage) => void;
  /** Applies what is held now; call it before the stream's end is applied. */
  flush: () => void;
}

/** `apply` gets the held instalments' files in order and the totals of the newest instalment. */
/** Runs `run` at the start of the next frame (a turn of its own where the page draws no frames); answers its cancel. */
function atNextFrame(run: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(run);
  return () => cancelAnimationFrame(frame);
}

export function batchDiffPages(apply: (files: FileDiff[], totals: Omit<DiffPage, 'files'>) => void): DiffPageBatcher {
  let held: DiffPage[] = [];
  let cancel: (() => void) | null = null;
  const flush = () => {
    cancel?.();
    cancel = null;
    if (held.length === 0) return;
    const pages = held;
    held = [];
    const { additions, deletions, totalFiles } = pages[pages.length - 1]!;
    apply(
      pages.flatMap((page) => page.files),
      { additions, deletions, totalFiles },
    );
  };
  const add = (page: DiffPage) => {
    held.push(page);
    cancel ??= atNextFrame(flush);
  };
  return { add, flush };
}

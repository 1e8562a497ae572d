// Applies a diff stream's instalments to a store in batches. Instalments reach the page
// back to back, one task each; applied one by one, every instalment would redraw
// every view of the growing file list (a commit of thousands of files, dozens
// of times, each longer than the last). Instalments are held until the next
// animation frame and applied at its start in one update, so a stream of
// thousands of files redraws at most once a frame and never between two. A
// frame takes about `FILES_PER_FRAME` files of them and leaves the rest to the
// next: a fast back end hands a range of thousands of files over in one burst,
// and one frame applying all of it held the page for as long as all of it took.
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
  /** Applies what is held now, all of it. */
  flush: () => void;
  /** Applies what is held a frame's share at a time, the first share now; resolves once all of it is applied. Await it before the stream's end is applied. */
  drain: () => Promise<void>;
}

/** The files a frame applies at most, in whole instalments (at least one). */
export const FILES_PER_FRAME = 2000;

/** Runs `run` at the start of the next frame (a turn of its own where the page draws no frames); answers its cancel. */
function atNextFrame(run: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(run);
  return () => cancelAnimationFrame(frame);
}

/** `apply` gets the applied instalments' files in order and the totals of the newest of them. */
export function batchDiffPages(apply: (files: FileDiff[], totals: Omit<DiffPage, 'files'>) => void): DiffPageBatcher {
  let held: DiffPage[] = [];
  let cancel: (() => void) | null = null;
  let drained: (() => void) | null = null;

  /** Applies the first `count` instalments held. */
  function applyFirst(count: number): void {
    const pages = held.slice(0, count);
    held = held.slice(count);
    const { additions, deletions, totalFiles } = pages[pages.length - 1]!;
    apply(
      pages.flatMap((page) => page.files),
      { additions, deletions, totalFiles },
    );
  }

  /** Applies a frame's share of what is held, and asks for the next frame while more is held. */
  function applyShare(): void {
    cancel = null;
    let count = 0;
    for (let files = 0; count < held.length && (count === 0 || files + held[count]!.files.length <= FILES_PER_FRAME); count++) {
      files += held[count]!.files.length;
    }
    if (count > 0) applyFirst(count);
    if (held.length > 0) cancel = atNextFrame(applyShare);
    else {
      drained?.();
      drained = null;
    }
  }

  const flush = () => {
    cancel?.();
    cancel = null;
    if (held.length > 0) applyFirst(held.length);
    drained?.();
    drained = null;
  };
  const drain = () => {
    // A hidden page draws no frames to apply the rest in.
    if (document.visibilityState === 'hidden') flush();
    if (held.length === 0) return Promise.resolve();
    const done = new Promise<void>((resolve) => {
      const before = drained;
      drained = () => {
        before?.();
        resolve();
      };
    });
    cancel?.();
    applyShare();
    return done;
  };
  const add = (page: DiffPage) => {
    held.push(page);
    cancel ??= atNextFrame(applyShare);
  };
  return { add, flush, drain };
}

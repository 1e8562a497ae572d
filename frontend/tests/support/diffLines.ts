import type { DiffLine } from '../../src/model/diff/rows';

/** A diff line without spans; its text names its kind and number unless given. */
export const diffLine = (
  kind: DiffLine['kind'],
  oldNumber: number | null,
  newNumber: number | null,
  text = `${kind} ${oldNumber ?? newNumber}`,
): DiffLine => ({
  kind,
  oldNumber,
  newNumber,
  text,
  spans: [],
  noNewline: false,
});

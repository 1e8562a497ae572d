// The symbols of the new file that a diff touches, each with the first row
// that changes it, for symbol navigation.
import type { DiffRowData } from './rows';

export interface FileSymbol {
  kind: string;
  name: string;
  startLine: number;
  endLine: number;
}
export interface ChangedSymbol {
  symbol: FileSymbol;
  row: number;
}

/** The new line just above row `index`, for a removed line that has no added partner. */
function positionAbove(rows: readonly DiffRowData[], index: number): number | null {
  for (let i = index - 1; i >= 0; i--) {
    const row = rows[i]!;
    if (row.kind === 'hunk') return row.hunk.newStart;
    if (row.kind === 'gap') return row.newEnd + 1;
    const number = row.kind === 'pair' ? (row.right?.newNumber ?? row.left?.newNumber ?? null) : (row.line.newNumber ?? null);
    if (number !== null) return number;
  }
  return null;
}

/** Each row's changed new-file position, or null. */
function changedPositions(rows: readonly DiffRowData[]): (number | null)[] {
  return rows.map((row, index) => {
    if (row.kind === 'line') {
      if (row.line.kind === 'added') return row.line.newNumber;
      if (row.line.kind === 'removed') return positionAbove(rows, index);
      return null;
    }
    if (row.kind === 'pair') {
      if (row.right?.kind === 'added') return row.right.newNumber;
      if (row.left?.kind === 'removed' && row.right === null) return positionAbove(rows, index);
    }
    return null;
  });
}

export function changedSymbolsOf(symbols: readonly FileSymbol[], rows: readonly DiffRowData[]): ChangedSymbol[] {
  const positions = changedPositions(rows);
  const changed: ChangedSymbol[] = [];
  for (const symbol of symbols) {
    const row = positions.findIndex((at) => at !== null && at >= symbol.startLine && at <= symbol.endLine);
    if (row >= 0) changed.push({ symbol, row });
  }
  return changed.sort((a, b) => a.symbol.startLine - b.symbol.startLine);
}

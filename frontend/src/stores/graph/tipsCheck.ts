// The tips check: walks again when a refs read finds the tips moved since the
// rows on screen were walked. Reads and walk starts share one clock of ticks,
// so a read that began before the walk tells what the rows were walked from.
interface Tips {
  tips: string;
  tick: number;
}

/** `walkAgain`: walks the same scope and filter again from the top. */
export function createTipsCheck(readyRoot: () => string | null, walkAgain: () => void) {
  let tick = 0;
  const pendingReads = new Set<number>();
  let walkStartTick = 0;
  let baseline: Tips | null = null;
  let deferred: Tips | null = null;

  /** A walk starts: the tips read last become what its rows are walked from. */
  function markWalkStart(): void {
    tick += 1;
    walkStartTick = tick;
    if (deferred) {
      baseline = deferred;
      deferred = null;
    }
  }

  /** A refs read begins; answers its tick for `tipsCheck`. */
  function beginRefsRead(): number {
    tick += 1;
    pendingReads.add(tick);
    return tick;
  }

  /** Feeds a refs read's tips signature (null: the read failed) into the check. */
  function tipsCheck(readTick: number, tips: string | null, latest: boolean): void {
    pendingReads.delete(readTick);
    if (tips !== null) {
      if (!baseline || readTick < walkStartTick) {
        if (!baseline || readTick > baseline.tick) baseline = { tips, tick: readTick };
      } else if (latest && (!deferred || readTick > deferred.tick)) {
        deferred = { tips, tick: readTick };
      }
    }
    for (const pending of pendingReads) if (pending < walkStartTick) return;
    if (!deferred) return;
    const previous = baseline;
    baseline = deferred;
    deferred = null;
    if (previous?.tips !== baseline.tips && readyRoot() !== null) walkAgain();
  }

  function reset(): void {
    pendingReads.clear();
    walkStartTick = 0;
    baseline = null;
    deferred = null;
  }

  return { markWalkStart, beginRefsRead, tipsCheck, reset };
}

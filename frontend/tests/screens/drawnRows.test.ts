import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { computed, effectScope, nextTick, shallowRef } from 'vue';
import { buildDiffRows, type DiffLine } from '../../src/model/diff/rows';
import type { Token } from '../../src/model/diff/segments';
import { useDiffGeometry } from '../../src/screens/diff/rows/useDiffGeometry';
import { COLOURED_PER_FRAME, FAST_MOVE_MS, SETTLE_MS, useDrawnRows } from '../../src/screens/diff/rows/useDrawnRows';

const added = (at: number): DiffLine => ({
  kind: 'added',
  oldNumber: null,
  newNumber: at,
  text: `let x${at}`,
  spans: [],
  noNewline: false,
});
const keyword: readonly Token[] = [{ start: 0, end: 3, class: 'keyword' }];

/** The drawn rows of a 400-line added hunk over the real geometry, every line coloured as a keyword. */
function drawnRows() {
  const lines = Array.from({ length: 400 }, (_, at) => added(at + 1));
  const rows = computed(() =>
    buildDiffRows([{ oldStart: 0, oldLines: 0, newStart: 1, newLines: 400, header: '@@', lines }], 'unified', null),
  );
  const geometry = useDiffGeometry(
    rows,
    computed(() => 'unified' as const),
    computed(() => false),
    () => 4,
    shallowRef(null),
  );
  const highlight = { tokens: shallowRef({ old: null, new: null }), tokensOf: () => keyword };
  const drawn = useDrawnRows(geometry, highlight as never, () => null);
  /** Line number to whether its row shows its colours, for the rows drawn. */
  const coloured = () =>
    new Map(
      drawn.value.flatMap((item) =>
        item.row.kind === 'line' ? [[item.row.line.newNumber, item.segments.some((s) => s.class === 'keyword')]] : [],
      ),
    );
  return { scrollTop: geometry.scrollTop, coloured };
}

describe('drawn diff rows', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  });
  afterEach(() => vi.useRealTimers());

  it('draws the rows a fast scroll brings in without colours until the range holds still', async () => {
    const scope = effectScope();
    const { scrollTop, coloured } = scope.run(drawnRows)!;
    const bareCount = (shown: Map<number | null, boolean>) => [...shown.values()].filter((coloured) => !coloured).length;
    let bareBefore = 0;
    const all = (shown: Map<number | null, boolean>) => expect([...shown.values()].every(Boolean)).toBe(true);
    // What, the view's top, the time since the last move, the check; with frames: false no frame ran in that time.
    const cases: [string, number, number, (shown: Map<number | null, boolean>) => void, { frames: false }?][] = [
      ['at rest every row is coloured', 0, 0, all],
      ['a jump is no scroll', 2000, FAST_MOVE_MS / 2, all],
      ['a slow move colours what it brings in', 2160, FAST_MOVE_MS + 1, all],
      [
        'a fast move brings rows in bare and keeps the colours of those that stay',
        2400,
        FAST_MOVE_MS / 2,
        (shown) => {
          expect(shown.get(110)).toBe(true);
          expect(shown.get(130)).toBe(false);
        },
      ],
      ['and the next', 2560, FAST_MOVE_MS / 2, (shown) => expect(bareCount(shown)).toBeGreaterThan(COLOURED_PER_FRAME)],
      [
        "the range held still colours a frame's share of them",
        2560,
        SETTLE_MS,
        (shown) => {
          expect(bareCount(shown)).toBeGreaterThan(0);
          expect(bareCount(shown)).toBeLessThanOrEqual(bareBefore - COLOURED_PER_FRAME);
        },
      ],
      ['and the frames after it the rest', 2560, 0, all],
      ['a slow move again', 2720, FAST_MOVE_MS + 1, all],
      [
        'a move in the frame after the last one is fast however late that frame',
        2880,
        FAST_MOVE_MS + 1,
        (shown) => expect(bareCount(shown)).toBeGreaterThan(0),
        { frames: false },
      ],
      ['a jump right after it is no scroll either', 6000, FAST_MOVE_MS / 2, all],
    ];
    for (const [what, top, wait, check, options] of cases) {
      // Time passes in the page with its frames.
      if (wait > 0 && options?.frames !== false)
        for (let frame = 0; frame < 2; frame += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
      vi.advanceTimersByTime(wait);
      scrollTop.value = top;
      await nextTick();
      // A frame's turn comes after the settling: let the page's frames run.
      if (wait === 0) for (let frame = 0; frame < 6; frame += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
      check(coloured());
      bareBefore = bareCount(coloured());
      expect(coloured().size, what).toBeGreaterThan(0);
    }
    scope.stop();
  });
});

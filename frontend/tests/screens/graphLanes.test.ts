import { mount } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { describe, expect, it } from 'vitest';
import { laneDrawing, listLayout, overflowCount } from '../../src/screens/graph/laneDrawing';
import GraphCanvas from '../../src/screens/graph/GraphCanvas.vue';
import CommitRows from '../../src/screens/graph/CommitRows.vue';
import { badgesForRow, collapseBadges, refsByName, type Badge } from '../../src/screens/graph/badges';
import { blockRange, createRowSlots, leadingRange, sameRange, scrollTargetFor, visibleRange } from '../../src/model/virtualRange';
import type { CommitRow, Ref } from '../../src/schemas';
import { appI18n } from '../../src/i18n';
import { commitRow } from '../support/commitRows';

const row = (hash: string, lane: number, edges: CommitRow['edges'] = [], overflow = 0): CommitRow =>
  commitRow(hash, { lane, edges, overflow });

describe('lane drawing', () => {
  it('draws dots only for painted lanes and counts hidden lanes and the back end overflow', () => {
    const commits = [
      row('a', 0),
      row('b', 7, [{ fromLane: 7, toLane: 7, parent: 'b' }], 2),
      row('c', 2, [
        { fromLane: 2, toLane: 0, parent: 'x' },
        { fromLane: 3, toLane: 3, parent: 'y' },
        { fromLane: 1, toLane: 1, parent: 'c' },
      ]),
    ];
    const drawing = laneDrawing({ commits, start: 0, end: 3, scrollTop: 0, flat: false });
    expect(drawing.dots.map((dot) => [dot.index, dot.x, dot.y])).toEqual([
      [0, 12, 14],
      [2, 44, 70],
    ]);
    // Lane 7 is beyond the six painted: one bit for the lane, plus the back end's two.
    expect(drawing.overflows).toEqual([{ index: 1, y: 42, count: 3 }]);
    expect(drawing.segments).toEqual([
      { fromX: 44, fromY: 42, toX: 12, toY: 70, lane: 0, curved: true },
      { fromX: 60, fromY: 42, toX: 60, toY: 70, lane: 3, curved: false },
      // Its own commit's edge takes the colour of the lane it comes from.
      { fromX: 28, fromY: 42, toX: 28, toY: 70, lane: 1, curved: false },
    ]);
  });

  it('includes the row below the range for its edges but gives it no dot, and scrolls with the list', () => {
    const commits = [row('a', 0), row('b', 0, [{ fromLane: 0, toLane: 0, parent: 'x' }]), row('c', 9)];
    const drawing = laneDrawing({ commits, start: 0, end: 1, scrollTop: 10, flat: false });
    expect(drawing.dots).toEqual([{ x: 12, y: 4, lane: 0, index: 0 }]);
    expect(drawing.segments).toEqual([{ fromX: 12, fromY: 4, toX: 12, toY: 32, lane: 0, curved: false }]);
    expect(drawing.overflows).toEqual([]);
  });

  it('joins every row to the one above on lane 0 in flat mode, whatever the edges say', () => {
    const commits = [row('a', 3), row('b', 2, [{ fromLane: 4, toLane: 1, parent: 'x' }])];
    const drawing = laneDrawing({ commits, start: 0, end: 2, scrollTop: 0, flat: true });
    expect(drawing.segments).toEqual([{ fromX: 12, fromY: 14, toX: 12, toY: 42, lane: 0, curved: false }]);
    expect(listLayout.drawn).toBe(6);
  });
});

const ref = (name: string, kind: Ref['kind'], target: string, extra: Partial<Ref> = {}): Ref => ({
  name,
  fullName: kind === 'remote-branch' ? `refs/remotes/${name}` : kind === 'tag' ? `refs/tags/${name}` : `refs/heads/${name}`,
  kind,
  target,
  isCurrent: false,
  upstream: null,
  ahead: null,
  behind: null,
  worktree: null,
  message: null,
  committedAt: null,
  ...extra,
});

describe('badges of a row', () => {
  const refs = [
    ref('main', 'local-branch', 'h1', { isCurrent: true, upstream: 'origin/main' }),
    ref('origin/main', 'remote-branch', 'h1'),
    ref('dev', 'local-branch', 'h1', { upstream: 'origin/develop' }),
    ref('origin/develop', 'remote-branch', 'h1'),
    ref('origin/old', 'remote-branch', 'h1'),
    ref('v1', 'tag', 'h1'),
    ref('gone', 'local-branch', 'elsewhere'),
  ];
  const byName = refsByName(refs);
  const rowRefs = ['HEAD', 'main', 'origin/main', 'dev', 'origin/develop', 'origin/old', 'v1', 'gone'];
  const shape = (list: readonly Badge[]) => list.map((b) => `${b.kind}:${b.label}${b.upstream ? `+${b.upstream.remote}` : ''}`);

  it.each([
    ['plain', {}, ['current:main', 'remote:origin/main', 'local:dev', 'remote:origin/develop', 'remote:origin/old', 'tag:v1']],
    ['joined', { join: true }, ['current:main+origin', 'local:dev', 'remote:origin/develop', 'remote:origin/old', 'tag:v1']],
    [
      'joined with remotes hidden, one kept',
      { join: true, hideRemotes: true, shown: new Set(['origin/develop']) },
      ['current:main+origin', 'local:dev', 'remote:origin/develop', 'tag:v1'],
    ],
  ])('%s', (_, options, expected) => {
    expect(shape(badgesForRow(rowRefs, byName, 'h1', options))).toEqual(expected);
  });

  it('gives two refs of the same short name in turn, and shows names as local without a refs list', () => {
    const twins = [ref('x', 'local-branch', 'h2'), { ...ref('x', 'remote-branch', 'h2'), fullName: 'refs/remotes/x' }];
    expect(shape(badgesForRow(['x', 'x'], refsByName(twins), 'h2'))).toEqual(['local:x', 'remote:x']);
    expect(shape(badgesForRow(['HEAD', 'y'], new Map(), 'h2'))).toEqual(['local:y']);
  });

  it('groups a refs list once for every view of it, and a new list on its own', () => {
    expect(refsByName(refs)).toBe(byName);
    const patched = refs.filter((entry) => entry.name !== 'v1');
    expect(refsByName(patched)).not.toBe(byName);
    expect(refsByName(patched).has('v1')).toBe(false);
  });

  // A release commit may carry dozens of tags: past the limit, branches are kept before
  // tags, each kind in its order, and the rest collapse into a count.
  const tags = (count: number) => Array.from({ length: count }, (_, at) => ref(`t${at}`, 'tag', 'h3'));
  it.each([
    ['four badges, all shown', [...tags(3), ref('b', 'local-branch', 'h3')], ['tag:t0', 'tag:t1', 'tag:t2', 'local:b'], 0],
    ['fifty tags and a branch after them', [...tags(50), ref('b', 'local-branch', 'h3')], ['tag:t0', 'tag:t1', 'local:b'], 48],
    ['fifty tags', tags(50), ['tag:t0', 'tag:t1', 'tag:t2'], 47],
  ])('%s', (_, rowRefs, shown, hidden) => {
    const collapsed = collapseBadges(
      badgesForRow(
        rowRefs.map((each) => each.name),
        refsByName(rowRefs),
        'h3',
      ),
    );
    expect(shape(collapsed.shown)).toEqual(shown);
    expect(collapsed.hidden.length).toBe(hidden);
  });
});

describe('virtual rows', () => {
  it.each([
    [
      { count: 0, top: 0, height: 280 },
      { start: 0, end: 0 },
    ],
    [
      { count: 1000, top: 0, height: 280 },
      { start: 0, end: 20 },
    ],
    [
      { count: 1000, top: 2800, height: 280 },
      { start: 90, end: 120 },
    ],
    [
      { count: 105, top: 2800, height: 280 },
      { start: 90, end: 105 },
    ],
    [
      { count: 1000, top: -50, height: 14 },
      { start: 0, end: 11 },
    ],
  ])('range of %o is %o', ({ count, top, height }, expected) => {
    expect(visibleRange(count, 28, top, height, 10)).toEqual(expected);
  });

  it.each([
    [
      { count: 1000, top: 0, height: 280, step: 16 },
      { start: 0, end: 32 },
    ],
    // Rows 100 .. 109 in view: at least ten more on each side, snapped out to blocks of 16.
    [
      { count: 1000, top: 2800, height: 280, step: 16 },
      { start: 80, end: 128 },
    ],
    // Moving within the block keeps the range.
    [
      { count: 1000, top: 2800 + 28 * 5, height: 280, step: 16 },
      { start: 80, end: 128 },
    ],
    [
      { count: 1000, top: 2800 + 28 * 7, height: 280, step: 16 },
      { start: 96, end: 128 },
    ],
    [
      { count: 120, top: 2800, height: 280, step: 16 },
      { start: 80, end: 120 },
    ],
    [
      { count: 1000, top: 2800, height: 280, step: 1 },
      { start: 90, end: 120 },
    ],
  ])('range in blocks of %o is %o', ({ count, top, height, step }, expected) => {
    expect(visibleRange(count, 28, top, height, 10, step)).toEqual(expected);
  });

  // Rows of differing heights (the diff view) give the rows in view, not pixels.
  it.each([
    [
      { count: 0, first: 0, end: 0 },
      { start: 0, end: 0 },
    ],
    [
      { count: 50_000, first: 0, end: 47 },
      { start: 0, end: 64 },
    ],
    // Rows 1000 .. 1046 in view: ten more on each side, snapped out to blocks of 16.
    [
      { count: 50_000, first: 1000, end: 1047 },
      { start: 976, end: 1072 },
    ],
    [
      { count: 50_000, first: 1005, end: 1052 },
      { start: 992, end: 1072 },
    ],
    [
      { count: 1060, first: 1000, end: 1047 },
      { start: 976, end: 1060 },
    ],
  ])('block range of %o is %o', ({ count, first, end }, expected) => {
    expect(blockRange(count, first, end, 10, 16)).toEqual(expected);
  });

  it('keeps the range object while its bounds hold', () => {
    const held = blockRange(50_000, 1000, 1047, 10, 16);
    expect(sameRange(held, blockRange(50_000, 1001, 1048, 10, 16))).toBe(held);
    expect(sameRange(held, blockRange(50_000, 1020, 1067, 10, 16))).toEqual({ start: 1008, end: 1088 });
  });

  const lead = { spare: 4, ahead: 28, behind: 4, centre: 16, step: 8 };
  const drawn = { start: 984, end: 1048 };
  it.each([
    ['without a range before, centred', 100_000, [1000, 1030], null, { start: 984, end: 1048 }],
    ['holds while 4 rows are left beyond the view', 100_000, [1010, 1040], drawn, drawn],
    ['leaves 28 ahead going down', 100_000, [1015, 1045], drawn, { start: 1008, end: 1080 }],
    ['leaves 28 ahead going up', 100_000, [982, 1012], drawn, { start: 952, end: 1016 }],
    ['a jump centres it', 100_000, [5000, 5030], drawn, { start: 4984, end: 5048 }],
    ['a view that outgrew it centres it', 100_000, [982, 1046], drawn, { start: 960, end: 1064 }],
    ['holds at the top of the list', 100_000, [0, 30], { start: 0, end: 40 }, { start: 0, end: 40 }],
    ['holds at the end of the list', 1040, [1010, 1040], { start: 984, end: 1040 }, { start: 984, end: 1040 }],
    ['a shorter list cuts it', 1000, [970, 1000], drawn, { start: 936, end: 1000 }],
    ['an empty list', 0, [0, 30], drawn, { start: 0, end: 0 }],
  ] as const)('leading range: %s', (_, count, [first, end], previous, expected) => {
    expect(leadingRange(count, first, end, previous, lead)).toEqual(expected);
  });

  it('keeps the leading range object while it holds, and moves it once every 24 rows of a steady scroll', () => {
    let range = leadingRange(100_000, 1000, 1030, null, lead);
    expect(leadingRange(100_000, 1001, 1031, range, lead)).toBe(range);
    let moves = 0;
    let first = 1000;
    for (const direction of [1, -1]) {
      for (let step = 1; step <= 240; step += 1) {
        first += direction;
        const next = leadingRange(100_000, first, first + 30, range, lead);
        if (next !== range) moves += 1;
        range = next;
        expect(range.start).toBeLessThanOrEqual(first - 4);
        expect(range.end).toBeGreaterThanOrEqual(first + 34);
      }
    }
    // 240 rows down and back: a move every 24 rows or so, where blocks of 8 would move 60 times.
    expect(moves).toBeLessThanOrEqual(20);
  });

  it('hands the keys of rows that went to the rows that came, and keeps the keys of rows that stayed', () => {
    const slotsOf = createRowSlots();
    const range = (start: number, end: number) => Array.from({ length: end - start }, (_, at) => start + at);
    const first = slotsOf(range(0, 32));
    expect(new Set(first.values()).size).toBe(32);
    // A block down: rows 16 .. 31 keep their keys, rows 32 .. 47 take those of rows 0 .. 15.
    const second = slotsOf(range(16, 48));
    for (const index of range(16, 32)) expect(second.get(index)).toBe(first.get(index));
    expect(new Set(range(32, 48).map((index) => second.get(index)))).toEqual(new Set(range(0, 16).map((index) => first.get(index))));
    // The list grows (the selected row far below): one new key, none shared.
    const third = slotsOf([...range(16, 48), 900]);
    expect(new Set(third.values()).size).toBe(33);
    expect(Math.max(...third.values())).toBe(32);
  });

  it.each([
    ['a row above scrolls to its top', 5, 'nearest', 280, 140],
    ['a row below meets the bottom', 20, 'nearest', 0, 308],
    ['a visible row stays', 3, 'nearest', 0, null],
    ['centre', 100, 'center', 0, 2800 - 126],
    ['centre near the top clamps at 0', 1, 'center', 500, 0],
  ] as const)('%s', (_, index, align, top, expected) => {
    expect(scrollTargetFor(index, align, 28, top, 280)).toBe(expected);
  });
});

describe('the "+N" labels of the commit list', () => {
  const commits = [
    row('a', 0),
    row('b', 7, [{ fromLane: 7, toLane: 7, parent: 'b' }], 2),
    row('c', 2, [{ fromLane: 6, toLane: 2, parent: 'c' }]),
  ];

  it('counts a row as the lanes drawing does, flat or not', () => {
    const drawn = laneDrawing({ commits, start: 0, end: 3, scrollTop: 0, flat: false }).overflows.map((entry) => [
      entry.index,
      entry.count,
    ]);
    expect(commits.map((commit) => overflowCount(commit, listLayout, false))).toEqual([0, 3, 1]);
    expect(drawn).toEqual([
      [1, 3],
      [2, 1],
    ]);
    // Flat, the edges do not count: the lane itself and the back end's overflow do.
    expect(commits.map((commit) => overflowCount(commit, listLayout, true))).toEqual([0, 3, 0]);
  });

  it('draws them as text over the lanes of their block, not in the SVG, which the list tells to leave them out', () => {
    const lanes = mount(GraphCanvas, { props: { commits, start: 0, end: 3, scrollTop: 0, height: 84, labels: false } });
    expect(lanes.findAll('text')).toHaveLength(0);
    expect(
      mount(GraphCanvas, { props: { commits, start: 0, end: 3, scrollTop: 0, height: 84 } })
        .findAll('text')
        .map((text) => text.text()),
    ).toEqual(['+3', '+1']);
    const list = mount(CommitRows, {
      props: { commits, refs: [], selectedIndex: -1 },
      global: { plugins: [createPinia(), appI18n] },
    });
    const block = list.get('.commit-rows__lanes');
    expect(block.find('[data-testid="graph-canvas"] text').exists()).toBe(false);
    // One line a row, in row order, after the SVG so that it paints over the lanes.
    expect(block.findAll('.commit-rows__overflow').map((label) => label.text())).toEqual(['', '+3', '+1']);
    expect(block.element.lastElementChild?.classList.contains('commit-rows__overflows')).toBe(true);
    expect(list.find('[data-testid="graph-row"] .commit-rows__overflow').exists()).toBe(false);
    // A block without a label adds no element for them.
    const plain = mount(CommitRows, {
      props: { commits: [row('a', 0), row('b', 1)], refs: [], selectedIndex: -1 },
      global: { plugins: [createPinia(), appI18n] },
    });
    expect(plain.find('.commit-rows__lanes').exists()).toBe(true);
    expect(plain.find('.commit-rows__overflows').exists()).toBe(false);
  });
});

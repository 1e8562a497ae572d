import { describe, expect, it } from 'vitest';
import { clampToViewport, placeAtPoint, placeBelowAnchor } from '../../src/model/placement';

const viewport = { width: 1000, height: 800 };

describe('clampToViewport', () => {
  it.each([
    [100, 50, 1000, 100],
    [-20, 50, 1000, 8],
    [980, 50, 1000, 942],
    [5, 2000, 1000, 8],
  ])('position %i, size %i, extent %i', (position, size, extent, expected) => {
    expect(clampToViewport(position, size, extent)).toBe(expected);
  });
});

describe('placeAtPoint', () => {
  it.each([
    ['an unmeasured box stays at the point', { x: 990, y: 790 }, { width: 0, height: 0 }, { x: 990, y: 790 }],
    ['fits as it is', { x: 100, y: 100 }, { width: 200, height: 150 }, { x: 100, y: 100 }],
    ['10 pixels from the right edge opens to the left', { x: 990, y: 100 }, { width: 200, height: 150 }, { x: 790, y: 100 }],
    ['near the bottom opens above', { x: 100, y: 750 }, { width: 200, height: 150 }, { x: 100, y: 600 }],
    ['too wide either way is clamped', { x: 500, y: 100 }, { width: 990, height: 10 }, { x: 8, y: 100 }],
  ])('%s', (_name, point, size, expected) => {
    expect(placeAtPoint(point, size, viewport)).toEqual(expected);
  });
});

describe('placeBelowAnchor', () => {
  const anchor = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });
  it.each([
    ['unmeasured: under the anchor, no height', anchor(10, 10, 110, 38), { width: 0, height: 0 }, { left: 10, top: 42 }],
    ['fits below', anchor(10, 10, 110, 38), { width: 200, height: 290 }, { left: 10, top: 42, height: 290 }],
    [
      'near the bottom with more room above: above, cut to the room',
      anchor(10, 700, 110, 728),
      { width: 200, height: 290 },
      { left: 10, top: 406, height: 290 },
    ],
    [
      'fits neither way, more room above: cut to the room above',
      anchor(10, 500, 110, 528),
      { width: 200, height: 600 },
      { left: 10, top: 8, height: 488 },
    ],
    [
      'fits neither way, more room below: below, cut',
      anchor(10, 200, 110, 228),
      { width: 200, height: 700 },
      { left: 10, top: 232, height: 560 },
    ],
    [
      'passes the right edge: right-aligned with the anchor',
      anchor(850, 10, 990, 38),
      { width: 300, height: 100 },
      { left: 690, top: 42, height: 100 },
    ],
    [
      'right-aligning would leave the window: clamped instead',
      anchor(900, 10, 990, 38),
      { width: 995, height: 100 },
      { left: 8, top: 42, height: 100 },
    ],
  ])('%s', (_name, rect, size, expected) => {
    expect(placeBelowAnchor(rect, size, viewport)).toEqual(expected);
  });
});

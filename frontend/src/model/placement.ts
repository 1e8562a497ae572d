// Pop-ups stay inside the window, 8 pixels from its edges.

export const windowMargin = 8;
const anchorGap = 4;

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface AnchoredPlacement {
  left: number;
  top: number;
  /** The box's height cut to the room on its side; absent for an unmeasured box. */
  height?: number;
}

export function viewportSize(): Size {
  if (typeof window === 'undefined') return { width: Infinity, height: Infinity };
  return { width: window.innerWidth, height: window.innerHeight };
}

/** A position moved so that a box of `size` stays 8 pixels inside `extent`. */
export function clampToViewport(position: number, size: number, extent: number): number {
  return Math.max(windowMargin, Math.min(position, extent - windowMargin - size));
}

/** A box of known size at a point: it opens left of or above the point when it would not fit. */
export function placeAtPoint(point: Point, size: Size, viewport: Size): Point {
  if (size.width === 0 && size.height === 0) return { ...point };
  let x = point.x;
  let y = point.y;
  if (x + size.width > viewport.width - windowMargin) x -= size.width;
  if (y + size.height > viewport.height - windowMargin) y -= size.height;
  return {
    x: clampToViewport(x, size.width, viewport.width),
    y: clampToViewport(y, size.height, viewport.height),
  };
}

/** A box hung from an element: below it when it fits (or has the most room), else above. */
export function placeBelowAnchor(anchor: AnchorRect, size: Size, viewport: Size): AnchoredPlacement {
  if (size.width === 0 && size.height === 0) return { left: anchor.left, top: anchor.bottom + anchorGap };
  const roomBelow = viewport.height - windowMargin - anchor.bottom - anchorGap;
  const roomAbove = anchor.top - anchorGap - windowMargin;
  const fitsBelow = size.height <= roomBelow;
  const fitsAbove = size.height <= roomAbove;
  const below = fitsBelow || (!fitsAbove && roomBelow >= roomAbove);
  const height = Math.max(0, Math.min(size.height, below ? roomBelow : roomAbove));
  const top = below ? anchor.bottom + anchorGap : anchor.top - anchorGap - height;
  let left = anchor.left;
  if (left + size.width > viewport.width - windowMargin) {
    const rightAligned = anchor.right - size.width;
    if (rightAligned >= windowMargin) left = rightAligned;
  }
  return { left: clampToViewport(left, size.width, viewport.width), top, height };
}

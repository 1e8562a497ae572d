/** Colour 1..8 of a lane: lanes cycle through eight colours; junk counts as lane 1. */
export function laneColour(lane: number): number {
  const n = Number.isFinite(lane) ? Math.max(1, Math.trunc(lane)) : 1;
  return ((n - 1) % 8) + 1;
}

export const laneText = (lane: number): string => `text-lane-${laneColour(lane)}`;
export const laneBackground = (lane: number): string => `bg-lane-${laneColour(lane)}`;

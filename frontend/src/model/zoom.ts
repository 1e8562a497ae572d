export const zoomSteps = [80, 90, 100, 110, 125, 150, 175, 200] as const;

/** One step up (+1) or down (-1) from `current`; a value off the steps counts as 100. */
export function stepZoom(current: number, direction: 1 | -1): number {
  let index = zoomSteps.indexOf(current as (typeof zoomSteps)[number]);
  if (index < 0) index = zoomSteps.indexOf(100);
  const next = Math.min(zoomSteps.length - 1, Math.max(0, index + direction));
  return zoomSteps[next]!;
}

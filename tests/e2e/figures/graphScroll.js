// A page script for the memory figures: scrolls the graph down to row
// `args.rows`, 20 screens a frame as the pages come in, then back to the top,
// and answers the row it reached.
export const scrollDownAndBack = `
  const body = document.querySelector('[data-testid="commit-rows"]');
  const target = args.rows * 28;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  let stuck = 0;
  while (body.scrollTop < target - body.clientHeight && stuck < 2000) {
    const top = body.scrollTop;
    body.scrollTop = Math.min(target, top + 20 * body.clientHeight);
    await frame();
    stuck = body.scrollTop === top ? stuck + 1 : 0;
  }
  const row = Math.round(body.scrollTop / 28);
  while (body.scrollTop > 0) { body.scrollTop = Math.max(0, body.scrollTop - 20 * body.clientHeight); await frame(); }
  return row;`;

// Page scripts of the graph figures. For the memory figures: has the graph
// store walk until it holds `args.rows` rows or the walk is done.
export const walkGraphTo = `
  const graph = window.__TALVORU_TEST__.graph;
  while (graph.commits.length < args.rows && !(graph.walk && graph.walk.done)) {
    if (graph.canLoadMore) graph.loadMore();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }`;

// Scrolls the graph down to row `args.rows`, 20 screens a frame as the
// instalments come in, then back to the top, and answers the row it reached.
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

// A page script's function for the filter figures: true once the graph store
// (`graph`) holds the rows of the filter `args.text` and the list draws the first.
export const filteredRowsShown = `() => {
  const first = document.querySelector('[data-testid="graph-row"]');
  return graph.filters.text === args.text && !graph.reloading && graph.commits.length > 0 && first !== null && first.textContent.includes(graph.commits.at(0).summary ?? graph.commits.at(0).subject ?? '');
}`;

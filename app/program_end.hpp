// The program's end, one road for every way it comes (the window closed, the
// input of talvoru-invoke closed or its output gone, SIGTERM, SIGINT or
// SIGHUP).
#pragma once

#include "app/ops.hpp"
#include "app/state.hpp"

namespace app {

// Ends the runners' work (ops::end_running_work: a write that has begun runs
// to its end), then runs every task still queued and joins the runtime's
// pools, and stops and joins every other thread of our own that reads the
// state, the users before what they use: the watchers, the kept walks (their
// git children and readers), the repository cache (its idle diff workers),
// and last the threads let go of before they ended (AppState::kept_threads,
// the syntax set's warm-up among them), each step within `limit`. Once every
// write has ended, every git of ours still running is killed with its process
// group, and none starts after. Answers whether every thread ended: one stuck
// where nothing reaches it (a read in the kernel, or a lock such a read holds)
// may still run, and the process must then leave without running static
// destructors under it (_exit).
bool end_program(AppState& state, ops::Deadline limit);

}  // namespace app

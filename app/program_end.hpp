// The program's end, one road for every way it comes (the window closed, the
// input of talvoru-invoke closed or its output gone, SIGTERM, SIGINT or
// SIGHUP).
#pragma once

#include "app/ops.hpp"
#include "app/state.hpp"

namespace app {

// Ends the runners' work (ops::end_running_work: a write that has begun runs
// to its end), then runs every task still queued and joins the runtime's
// pools, and stops every other thread of our own that reads the state, the
// users before what they use: the watchers (joined), the kept walks (their
// git children and readers) and the repository cache (its idle diff workers).
// The threads let go of before they ended (AppState::kept_threads: a walk's
// readers, diff workers and the syntax set's warm-up among them) are joined
// last. The runtime's stop and that join each have `limit`. Every write has
// ended by then: every git of ours still running is killed with its process
// group, none starts after, and the kept threads still running get `limit`
// again. Answers whether every thread ended: one stuck where nothing reaches
// it (a read in the kernel, or a lock such a read holds) may still run, and
// the process must then leave without running static destructors under it
// (_exit).
bool end_program(AppState& state, ops::Deadline limit);

}  // namespace app

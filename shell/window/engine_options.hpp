// What the page's script engine keeps. JavaScriptCore in the web processes
// WebKit spawns reads its options from JSC_* variables of the environment
// they inherit. Its optimising tiers and their compiler threads hold about
// 7-8 MiB of the empty window's web process (their code, and the compilers'
// own allocations kept in the allocator's pages), while the start, the first
// rows, the filter and the scroll read the same without them (bench/README.md).
#pragma once

namespace shell {

// Before WebKit starts its processes: no optimising compiler, and the baseline
// compiler on the page's own thread. An option the user set stands.
void prepare_engine();

}  // namespace shell

// The script injected at document start that defines `window.__TALVORU_IPC__`
// (the page side of the wire contract in README.md).
#pragma once

#include <string_view>

namespace shell {

// The text of ipc_script.js, which the build compiles in unchanged.
std::string_view ipc_script();

}  // namespace shell

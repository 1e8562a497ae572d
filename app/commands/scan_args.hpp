// Readers of the folder scan's arguments: its `options`.
#pragma once

#include "app/args.hpp"
#include "app/scan/options.hpp"

#include <string>

namespace app::commands {

// An object {skip, maxDepth} (both required, other keys ignored) or the array
// [skip, maxDepth].
Read<scan::ScanOptions> read_scan_options(const nlohmann::json& value);

// "ScanOptions { skip: [\"a\", \"b\"], max_depth: 2 }", for the log span.
std::string debug_text(const scan::ScanOptions& options);

}  // namespace app::commands

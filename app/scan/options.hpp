// What a folder scan looks for: the folder names it never enters and how deep
// it goes below each requested folder.
#pragma once

#include "app/args.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace app::scan {

struct ScanOptions {
    std::vector<std::string> skip;  // folder names, matched without ASCII case
    std::uint32_t max_depth = 0;    // 0: only the requested folder itself
};

// An object {skip, maxDepth} (both required, other keys ignored) or the array
// [skip, maxDepth].
Read<ScanOptions> read_scan_options(const nlohmann::json& value);

// "ScanOptions { skip: [\"a\", \"b\"], max_depth: 2 }", for the log span.
std::string debug_text(const ScanOptions& options);

}  // namespace app::scan

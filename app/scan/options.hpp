// What a folder scan looks for: the folder names it never enters and how deep
// it goes below each requested folder. The scan command reads them
// (app/commands/scan_args).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app::scan {

struct ScanOptions {
    std::vector<std::string> skip;  // folder names, matched without ASCII case
    std::uint32_t max_depth = 0;    // 0: only the requested folder itself
};

}  // namespace app::scan

// Readers of highlight_file's own argument: the `ranges` of lines to colour
// (its source and path are read as the review commands read theirs).
#pragma once

#include "app/args.hpp"

#include <cstdint>
#include <vector>

namespace app::commands {

struct LineRange {
    std::uint32_t start = 0;  // lines counted from 1, both inclusive
    std::uint32_t end = 0;
};

// A list of {"start": n, "end": m} (other keys ignored) or [n, m].
Read<std::vector<LineRange>> read_ranges(const nlohmann::json& v);

}  // namespace app::commands

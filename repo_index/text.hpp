// UTF-8 checks for texts going into or out of the index.
#pragma once

#include <string>
#include <string_view>

namespace repo_index {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace repo_index

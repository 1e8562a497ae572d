// A command's output as lines.
#pragma once

#include <string_view>
#include <vector>

namespace text {

// Lines cut at "\n", one "\r" before it dropped; no empty line after a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace text

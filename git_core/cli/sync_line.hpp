// Sorts git's standard-error lines during fetch, pull and push: progress
// lines go to the progress receiver, the others are kept (the last 200).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace git_core::cli {

inline constexpr std::size_t kRetainedLines = 200;

using ProgressReceiver = std::function<void(std::string_view line)>;

struct LineContext {
    ProgressReceiver progress;
    std::deque<std::string> retained;
};

// Whether `line` reads as a progress state ("Receiving objects:  12% (..)",
// "Total 3 (delta 0)", optionally after "remote: ").
bool is_progress_line(std::string_view line);
void sync_line(LineContext& context, std::string_view line);

}  // namespace git_core::cli

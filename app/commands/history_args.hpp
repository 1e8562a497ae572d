// Readers and rules of the history commands' arguments. A rule answers
// "ipc.invalid_argument" under the argument's bare key with the broken rule as
// detail.
#pragma once

#include "app/args.hpp"
#include "app/validate.hpp"
#include "git_core/history/merge.hpp"
#include "git_core/history/sequencer.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace app::commands {

inline constexpr std::size_t kMaxRevs = 100;

// "default", "ff-only", "no-ff".
Read<git_core::history::MergeMode> read_merge_mode(const nlohmann::json& value);
// "continue", "skip", "abort".
Read<git_core::history::SequencerAction> read_sequencer_action(const nlohmann::json& value);

// 1 to 100 revisions (the count before the entries), each by the revision rule.
Check validate_revs(std::string_view name, const std::vector<std::string>& revs);

}  // namespace app::commands

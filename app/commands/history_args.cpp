/*
 * Turns the history commands' JSON arguments into the engine's enums and checks revision lists
 * before any work starts. Both readers depend on the order of their word lists, and each refusal
 * is returned as a value.
 */
#include "app/commands/history_args.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

namespace history = git_core::history;

std::unexpected<CommandError> broken(std::string_view name, std::string_view rule) {
    return std::unexpected(CommandError::invalid_argument(name, rule));
}

}  // namespace

Read<history::MergeMode> read_merge_mode(const nlohmann::json& value) {
    auto which = read::variant(value, {"default", "ff-only", "no-ff"});
    if (!which) return std::unexpected(which.error());
    // The word's position becomes the enum value, so "ff-only" at position 1 gives the value 1.
    // The list must keep the order of the enum's declaration; reordering either one would silently
    // select another mode.
    return static_cast<history::MergeMode>(*which);
}

Read<history::SequencerAction> read_sequencer_action(const nlohmann::json& value) {
    auto which = read::variant(value, {"continue", "skip", "abort"});
    if (!which) return std::unexpected(which.error());
    // The same tie between list order and enum order holds here: "abort" at position 2 gives the
    // value 2.
    return static_cast<history::SequencerAction>(*which);
}

Check validate_revs(std::string_view name, const std::vector<std::string>& revs) {
    if (revs.empty()) return broken(name, "empty");
    // Exactly 100 revisions pass and 101 are refused. Checking the count first means an overlong
    // list costs no per-entry work.
    if (revs.size() > kMaxRevs) return broken(name, fmt::format("more than {} revisions", kMaxRevs));
    for (const auto& rev : revs)
        if (auto ok = validate_rev(name, rev); !ok) return ok;
    return {};
}

}  // namespace app::commands

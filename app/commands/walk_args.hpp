// The walk commands' argument records and their checks: the scope (shared
// with count_commits), the options and the filter.
#pragma once

#include "app/args.hpp"
#include "app/validate.hpp"
#include "git_core/walk/filter.hpp"
#include "git_core/walk/types.hpp"

#include <optional>
#include <string>

namespace app::commands {

struct WalkOptions {
    std::uint32_t page_size = 0;
    git_core::walk::WalkOrder order = git_core::walk::WalkOrder::DateTopo;
    std::optional<git_core::filter::WalkFilter> filter;
};

Read<git_core::walk::WalkScope> read_walk_scope(const nlohmann::json& v);
Read<WalkOptions> read_walk_options(const nlohmann::json& v);
Read<git_core::filter::WalkFilter> read_walk_filter(const nlohmann::json& v);
std::string options_debug(const WalkOptions& options);

inline constexpr std::size_t kMaxScopeNames = 2000;
inline constexpr std::size_t kMaxFullRefBytes = 1024;
inline constexpr std::size_t kMaxFilterTextChars = 200;
inline constexpr std::size_t kMaxFilterPaths = 20;

// The scope's names: a refs list of full names, and the revision texts of
// "ref" and "range", which reach git's standard input as revisions.
Check validate_scope(const git_core::walk::WalkScope& scope);
Check validate_filter(const git_core::filter::WalkFilter& filter);

}  // namespace app::commands

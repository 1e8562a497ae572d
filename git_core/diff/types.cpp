/*
 * Turns a diff's target and options into one-line log text, testing a target's variant
 * alternatives in turn and nesting a work tree's base inside it.
 */
#include "git_core/diff/types.hpp"

#include "git_core/diff/pages.hpp"
#include "git_core/text.hpp"

#include <fmt/format.h>

namespace git_core::diff {

namespace {
std::string base_text(const WorkingTreeBase& base) {
    if (std::holds_alternative<BaseHead>(base)) return "Head";
    if (std::holds_alternative<BaseIndex>(base)) return "Index";
    // Only BaseRevision is left here; a fourth kind of base without its own test above would make
    // std::get throw.
    return fmt::format("Revision {{ rev: {} }}", quote_field(std::get<BaseRevision>(base).rev));
}
}  // namespace

std::string target_log_text(const DiffTarget& target) {
    if (const auto* c = std::get_if<CommitTarget>(&target))
        return fmt::format("Commit {{ hash: {} }}", quote_field(c->hash));
    if (const auto* c = std::get_if<CommitsTarget>(&target))
        return fmt::format("Commits {{ from: {}, to: {} }}", quote_field(c->from), quote_field(c->to));
    if (const auto* r = std::get_if<RangeTarget>(&target))
        return fmt::format("Range {{ from: {}, to: {}, three_dot: {} }}", quote_field(r->from), quote_field(r->to),
                           r->three_dot);
    if (const auto* w = std::get_if<WorkingTreeTarget>(&target))
        return fmt::format("WorkingTree {{ base: {} }}", base_text(w->base));
    // What remains is IndexTarget, so a new alternative needs its own branch above or it is logged
    // as Index.
    return "Index";
}

bool is_working_tree(const DiffTarget& target) { return std::holds_alternative<WorkingTreeTarget>(target); }

// The hunks setting is not printed, so options differing only in it give the same text. Doubled
// braces print as single ones, and similarity prints as a number: 50 by default.
std::string options_log_text(const DiffOptions& o) {
    return fmt::format(
        "DiffOptions {{ renames: {}, similarity: {}, context: {}, intra_line: {}, ignore_whitespace: {} }}", o.renames,
        o.similarity, o.context, o.intra_line, o.ignore_whitespace);
}

}  // namespace git_core::diff

/*
 * Converts the record enums to the texts stored in the index and back, so that writers and readers
 * of rows share one spelling.
 */
#include "repo_index/records.hpp"

namespace repo_index {

std::string_view kind_text(RepoKind kind) { return kind == RepoKind::worktree ? "worktree" : "main"; }

std::string_view operation_text(RepoOperation operation) {
    switch (operation) {
        case RepoOperation::none: return "none";
        case RepoOperation::merge: return "merge";
        case RepoOperation::rebase: return "rebase";
        case RepoOperation::cherry_pick: return "cherry-pick";
        case RepoOperation::revert: return "revert";
    }
    // Reached only by a value outside the five enumerators.
    return "none";
}

std::string_view origin_text(MemberOrigin origin) { return origin == MemberOrigin::folder ? "folder" : "hand"; }

RepoKind parse_kind(std::string_view text) { return text == "worktree" ? RepoKind::worktree : RepoKind::main; }

std::optional<RepoOperation> parse_operation(std::string_view text) {
    // Compares with operation_text itself, so both directions agree; a new operation must be added
    // to this list too, or its stored text reads as no operation.
    for (auto op : {RepoOperation::none, RepoOperation::merge, RepoOperation::rebase, RepoOperation::cherry_pick,
                    RepoOperation::revert}) {
        if (text == operation_text(op)) return op;
    }
    return std::nullopt;
}

MemberOrigin parse_origin(std::string_view text) {
    return text == "folder" ? MemberOrigin::folder : MemberOrigin::hand;
}

}  // namespace repo_index

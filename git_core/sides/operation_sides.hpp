// What "ours" and "theirs" are in the operation in progress, each labelled
// as a person recognises it: a branch, remote-tracking branch or tag name
// where one fits, else a commit with its subject, and for a revert the state
// before the reverted commit. Reads git's state files and the repository;
// writes nothing and runs no git.
#pragma once

#include "git_core/repository/repository.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace git_core::sides {

struct SideLabel {
    enum class Kind : std::uint8_t { ref, commit, before };
    Kind kind = Kind::commit;
    std::string name;     // ref: the short name
    std::string hash;     // commit, before: the full id
    std::string subject;  // commit, before: empty when the commit cannot be read
    bool operator==(const SideLabel&) const = default;
};

struct OperationSides {
    SideLabel ours;
    SideLabel theirs;
    bool operator==(const OperationSides&) const = default;
};

// Nothing when no merge, rebase, cherry-pick or revert is in progress or its
// sides cannot be told. Holds the repository's lock throughout.
Result<std::optional<OperationSides>> operation_sides(const Repository& repo);

}  // namespace git_core::sides

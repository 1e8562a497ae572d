// Which history operation the repository is in the middle of, as libgit2
// reads git's state files.
#pragma once

#include "git_core/repository/repository.hpp"

#include <cstdint>
#include <string_view>

namespace git_core {

// The kind the history commands and the repository summary report.
enum class OperationKind : std::uint8_t { none, merge, rebase, cherry_pick, revert };

// libgit2's repository state folded into the five kinds; bisect, mailbox
// applies and unknown states count as none.
OperationKind operation_kind_from_state(int state);
// "none", "merge", "rebase", "cherry-pick", "revert".
std::string_view operation_kind_name(OperationKind kind);

// Reads the state afresh; never fails. Takes the repository's lock.
OperationKind operation_state(const Repository& repo);

}  // namespace git_core

/*
 * Looks a kind's name up by position, so enum and table must keep the same order.
 */
#include "git_core/change_kind.hpp"

namespace git_core {

std::string_view change_kind_name(ChangeKind kind) { return kChangeKindNames[static_cast<std::size_t>(kind)]; }

}  // namespace git_core

#include "git_core/change_kind.hpp"

#include "text/json_text.hpp"

namespace git_core {

std::string_view change_kind_name(ChangeKind kind) { return kChangeKindNames[static_cast<std::size_t>(kind)]; }

void serialize(ChangeKind kind, std::string& out) { text::json_text::string(out, change_kind_name(kind)); }

}  // namespace git_core

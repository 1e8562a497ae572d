// A change kind as the page reads it, written into text: the one writer of
// the diff records' and the status rows' kinds.
#pragma once

#include "git_core/change_kind.hpp"
#include "text/json_text.hpp"

#include <string>

namespace app::commands {

// The kind's name as a JSON string.
inline void change_kind_json(std::string& out, git_core::ChangeKind kind) {
    text::json_text::string(out, git_core::change_kind_name(kind));
}

}  // namespace app::commands

/*
 * Maps a line kind to literal text, so the view never dangles.
 */
#include "git_core/diff/records.hpp"

namespace git_core {

std::string_view line_kind_name(LineKind kind) {
    switch (kind) {
        case LineKind::context: return "context";
        case LineKind::added: return "added";
        case LineKind::removed: return "removed";
    }
    // Values outside the enumerators read as context.
    return "context";
}

}  // namespace git_core

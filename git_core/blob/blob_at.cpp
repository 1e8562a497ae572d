/*
 * Formats a BlobAt by visiting it with one overload per alternative.
 */
#include "git_core/blob/blob_at.hpp"

#include "text/log_quote.hpp"

#include <fmt/format.h>

namespace git_core::blob {

std::string log_text(const BlobAt& at) {
    // std::visit needs a match for each alternative, so a type added to BlobAt does not compile
    // until it is handled here.
    struct Text {
        std::string operator()(const WorkingTree&) const { return "WorkingTree"; }
        std::string operator()(const Revision& r) const {
            // Doubled braces print as single ones.
            return fmt::format("Revision {{ rev: {} }}", text::quote_literal(r.rev));
        }
        std::string operator()(const Index&) const { return "Index"; }
        std::string operator()(const MergeBase& m) const {
            return fmt::format("MergeBase {{ a: {}, b: {} }}", text::quote_literal(m.a), text::quote_literal(m.b));
        }
    };
    return std::visit(Text{}, at);
}

}  // namespace git_core::blob

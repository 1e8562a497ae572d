/*
 * Writes a comparison of two revisions and a merge preview as JSON objects, taking the words for
 * the relation and for the preview's kind from git_core.
 */
#include "app/commands/compare_json.hpp"

#include <cstdint>
#include <limits>

namespace app::commands {

namespace {

// Clamps rather than just casting: 4294967295 is kept and 4294967296 also gives 4294967295, where
// a plain cast would wrap it to 0 and make that side look as if it had nothing of its own.
std::uint32_t saturated(std::uint64_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

}  // namespace

shell::Json to_json(const git_core::compare::Comparison& c) {
    using J = shell::Json;
    J out = J::object();
    out["a"] = J{{"rev", c.a.rev}, {"hash", c.a.hash}};
    out["b"] = J{{"rev", c.b.rev}, {"hash", c.b.hash}};
    out["base"] = J{{"hash", c.base_hash}, {"time", c.base_time}};
    out["onlyInA"] = saturated(c.only_in_a);
    out["onlyInB"] = saturated(c.only_in_b);
    out["relation"] = git_core::compare::relation_text(c.relation);
    return out;
}

shell::Json to_json(const git_core::compare::MergePreview& p) {
    shell::Json out = shell::Json::object();
    out["kind"] = git_core::compare::preview_kind_text(p.kind);
    out["conflicts"] = p.conflicts;
    return out;
}

}  // namespace app::commands

/*
 * Reads the three status flags from JSON, given by name or by position, and stops at the first
 * that cannot be read; none of them has a default.
 */
#include "app/commands/repo_args.hpp"

#include <fmt/format.h>

namespace app::commands {

using git_core::status::StatusOptions;

Read<StatusOptions> read_status_options(const nlohmann::json& v) {
    StatusOptions o;
    if (v.is_array()) {
        if (v.size() != 3)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct StatusOptions with 3 elements", v.size()));
        // This order is the array's wire format: [true, false, true] turns on include_ignored and
        // renames and turns off include_untracked. Reordering the pointers would silently swap
        // flags.
        bool* fields[] = {&o.include_ignored, &o.include_untracked, &o.renames};
        for (std::size_t i = 0; i < 3; ++i) {
            auto b = read::boolean(v[i]);
            if (!b) return std::unexpected(b.error());
            *fields[i] = *b;
        }
        return o;
    }
    read::Record r(v, "StatusOptions");
    if (auto e = r.not_an_object()) return std::unexpected(*e);
    auto ignored = r.field<bool>("includeIgnored", read::boolean);
    if (!ignored) return std::unexpected(ignored.error());
    auto untracked = r.field<bool>("includeUntracked", read::boolean);
    if (!untracked) return std::unexpected(untracked.error());
    auto renames = r.field<bool>("renames", read::boolean);
    if (!renames) return std::unexpected(renames.error());
    o.include_ignored = *ignored;
    o.include_untracked = *untracked;
    o.renames = *renames;
    return o;
}

}  // namespace app::commands

/*
 * Checks project ids, names and member paths before they reach the database, returning a cleaned
 * copy where the text may change. Callers must store the returned value and not their input, and
 * every refusal carries the key it was given.
 */
#include "app/commands/project_rules.hpp"

#include "app/validate.hpp"
#include "text/char_class.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

namespace app::commands {

Check validate_project_id(std::string_view key, std::int64_t id) {
    if (id < 1) return fail(CommandError::invalid_argument(key, "ids start at 1"));
    return {};
}

CommandResult<std::string> validate_project_name(std::string_view key, std::string_view name) {
    const std::string_view trimmed = text::trim(name);
    if (trimmed.empty()) return fail(CommandError::invalid_argument(key, "empty"));
    // The limit applies to characters of the trimmed name, not to bytes: 100 two-byte letters take
    // 200 bytes and still pass, and surrounding white space does not count.
    if (text::char_count(trimmed) > kMaxProjectNameChars) {
        return fail(
            CommandError::invalid_argument(key, fmt::format("longer than {} characters", kMaxProjectNameChars)));
    }
    if (text::has_control(trimmed)) return fail(CommandError::invalid_argument(key, "a control character"));
    // `trimmed` only views the caller's text, so the result is copied to outlive it.
    return std::string(trimmed);
}

CommandResult<std::vector<std::string>> validate_member_paths(std::string_view key,
                                                              const std::vector<std::string>& paths) {
    if (paths.size() > kMaxProjectMembers) {
        return fail(CommandError::invalid_argument(key, fmt::format("more than {} members", kMaxProjectMembers)));
    }
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        // The first bad path refuses the whole list, so no partial list is returned. Order is
        // kept, and duplicates are not removed here.
        auto normal = validate_absolute_path(key, path);
        if (!normal) return fail(normal.error());
        out.push_back(std::move(*normal));
    }
    return out;
}

}  // namespace app::commands

#include "app/commands/project_rules.hpp"

#include "app/validate.hpp"
#include "git_core/text.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace app::commands {

namespace {

// Characters are counted as Unicode scalar values: every byte that does not
// continue a UTF-8 sequence starts one.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// U+0000..U+001F, U+007F and U+0080..U+009F (0xC2 0x80..0x9F in UTF-8).
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

CommandResult<std::string> validate_project_name(std::string_view key, std::string_view name) {
    const std::string_view trimmed = git_core::trim(name);
    if (trimmed.empty()) return fail(CommandError::invalid_argument(key, "empty"));
    if (char_count(trimmed) > kMaxProjectNameChars) {
        return fail(CommandError::invalid_argument(key, fmt::format("longer than {} characters", kMaxProjectNameChars)));
    }
    if (has_control_character(trimmed)) return fail(CommandError::invalid_argument(key, "a control character"));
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
        auto normal = validate_absolute_path(key, path);
        if (!normal) return fail(normal.error());
        out.push_back(std::move(*normal));
    }
    return out;
}

}  // namespace app::commands

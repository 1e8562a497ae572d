/*
 * Reads and checks the arguments that are special to the branch and tag commands. The two read
 * functions work on the JSON shape and fail with a plain reason, which Args wraps with the
 * argument's key. The validate functions run afterwards on the typed values and fail with a
 * CommandError that names the key passed to it.
 */
#include "app/commands/branches_args.hpp"

#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace app::commands {

namespace {

namespace br = git_core::branches;

std::unexpected<CommandError> broken(std::string_view name, std::string_view rule) {
    return std::unexpected(CommandError::invalid_argument(name, rule));
}

}  // namespace

Read<br::SwitchTarget> read_switch_target(const nlohmann::json& value) {
    read::Record record(value, "SwitchTarget");
    // Tested before any field is read, as otherwise a plain string would be reported as lacking
    // `kind`.
    if (!value.is_object()) return std::unexpected(read::invalid_type(value, "internally tagged enum SwitchTarget"));
    auto kind = record.field<std::size_t>("kind", [](const nlohmann::json& j) {
        return read::variant(j, {"branch", "detached"});
    });
    if (!kind) return std::unexpected(kind.error());
    // 0 is the position of "branch" in the list above; reordering that list would swap the two
    // kinds.
    if (*kind == 0) {
        auto name = record.field<std::string>("name", read::string);
        if (!name) return std::unexpected(name.error());
        return br::SwitchTarget(br::SwitchToBranch{std::move(*name)});
    }
    auto rev = record.field<std::string>("rev", read::string);
    if (!rev) return std::unexpected(rev.error());
    return br::SwitchTarget(br::SwitchDetached{std::move(*rev)});
}

Read<br::ResetMode> read_reset_mode(const nlohmann::json& value) {
    auto which = read::variant(value, {"soft", "mixed", "hard"});
    if (!which) return std::unexpected(which.error());
    // The position becomes the enum value directly, so ResetMode must number soft, mixed and hard
    // as 0, 1 and 2.
    return static_cast<br::ResetMode>(*which);
}

Check validate_switch_target(const br::SwitchTarget& target) {
    if (const auto* branch = std::get_if<br::SwitchToBranch>(&target)) return validate_ref_name("name", branch->name);
    return validate_rev("rev", std::get<br::SwitchDetached>(target).rev);
}

Check validate_local_branch(std::string_view name, std::string_view ref) {
    if (auto ok = validate_rev(name, ref); !ok) return ok;
    if (!ref.starts_with("refs/heads/")) return broken(name, "not a local branch's ref");
    return {};
}

Check validate_tag_message(std::string_view name, std::string_view message) {
    // Counts code points, not bytes: 10,000 two-byte letters pass although they fill 20,000 bytes.
    if (text::code_points(message).size() > kMaxTagMessageChars)
        return broken(name, fmt::format("longer than {} characters", kMaxTagMessageChars));
    // A line with more than white space exists exactly when the whole message
    // holds more than white space (line ends are white space too).
    if (text::is_blank(message)) return broken(name, "blank");
    return validate_no_nul(name, message);
}

}  // namespace app::commands

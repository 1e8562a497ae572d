/*
 * Turns the JSON of a stash request into a PushRequest, accepting either an array of three values
 * or an object with named keys. Both forms put their values through the same readers and stop at
 * the first error, in the order message, untracked flag, paths.
 */
#include "app/commands/stash_args.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace stash = git_core::stash;

namespace {

Read<std::optional<std::string>> read_message(const nlohmann::json& v) {
    return read::nullable<std::string>(v, read::string);
}

}  // namespace

Read<stash::PushRequest> read_stash_push(const nlohmann::json& v) {
    // The two size checks leave exactly three values, so v[0] to v[2] exist below: two values fail
    // the first check, four the second.
    if (v.is_array()) {
        if (v.size() < 3)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct StashPush with 3 elements", v.size()));
        if (v.size() > 3)
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
        auto message = read_message(v[0]);
        if (!message) return std::unexpected(message.error());
        auto untracked = read::boolean(v[1]);
        if (!untracked) return std::unexpected(untracked.error());
        auto paths = read::strings(v[2]);
        if (!paths) return std::unexpected(paths.error());
        return stash::PushRequest{std::move(*message), *untracked, std::move(*paths)};
    }
    read::Record record(v, "StashPush");
    if (auto e = record.not_an_object()) return std::unexpected(*e);
    // Only the message has a fallback when its key is absent, an empty optional; the other two
    // keys are read without one.
    auto message = record.field_or<std::optional<std::string>>("message", std::nullopt, read_message);
    if (!message) return std::unexpected(message.error());
    auto untracked = record.field<bool>("includeUntracked", read::boolean);
    if (!untracked) return std::unexpected(untracked.error());
    auto paths = record.field<std::vector<std::string>>("paths", read::strings);
    if (!paths) return std::unexpected(paths.error());
    return stash::PushRequest{std::move(*message), *untracked, std::move(*paths)};
}

}  // namespace app::commands

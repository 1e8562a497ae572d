/*
 * Reads the commit request from JSON in either of two shapes, an object with named keys or an
 * array of three values, into the same CommitRequest. The first value that cannot be read ends the
 * reading with its error.
 */
#include "app/commands/commit_args.hpp"

#include <fmt/format.h>

namespace app::commands {

Read<CommitRequest> read_commit_request(const nlohmann::json& v) {
    if (v.is_array()) {
        // The places are fixed: ["Fix typo", true, false] gives that message with amend on and
        // signoff off, while an array of two or four is refused before a value is read.
        if (v.size() != 3)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct CommitRequest with 3 elements", v.size()));
        auto message = read::string(v[0]);
        if (!message) return std::unexpected(message.error());
        auto amend = read::boolean(v[1]);
        if (!amend) return std::unexpected(amend.error());
        auto signoff = read::boolean(v[2]);
        if (!signoff) return std::unexpected(signoff.error());
        return CommitRequest{std::move(*message), {*amend, *signoff}};
    }
    read::Record record(v, "CommitRequest");
    if (auto e = record.not_an_object()) return std::unexpected(*e);
    auto message = record.field<std::string>("message", read::string);
    if (!message) return std::unexpected(message.error());
    auto amend = record.field<bool>("amend", read::boolean);
    if (!amend) return std::unexpected(amend.error());
    auto signoff = record.field<bool>("signoff", read::boolean);
    if (!signoff) return std::unexpected(signoff.error());
    return CommitRequest{std::move(*message), {*amend, *signoff}};
}

}  // namespace app::commands

/*
 * Turns the JSON arguments of push and pull into request structs, then checks those structs
 * against rules that JSON types cannot express. Both readers accept either an array of values in a
 * fixed order or an object with named fields, and they report a wrong shape as plain text. The
 * validators take a finished struct and answer with an invalid-argument error that names the field
 * at fault. Reading and checking are separate calls, so a request that was read without error can
 * still break a rule.
 */
#include "app/commands/remotes_args.hpp"

#include "text/char_class.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace app::commands {

namespace {

using git_core::remotes::PullRequest;
using git_core::remotes::PushRequest;
using Json = nlohmann::json;

Read<std::optional<std::string>> optional_text(const Json& v) { return read::nullable<std::string>(v, read::string); }

// The element count is passed as text so that a range fits too: a pull array of two values gives
// "invalid length 2, expected struct PullRequest with 3 or 4 elements".
std::string wrong_length(std::size_t size, std::string_view record, std::string_view elements) {
    return fmt::format("invalid length {}, expected struct {} with {} elements", size, record, elements);
}

// Reads each value in turn into its place; the first failure is the answer.
template <class... Reads>
std::optional<std::string> first_failure(const Reads&... reads) {
    // The fold stops at the first false operand. A good read is true and passes on; a bad one
    // stores its error and then yields false through the comma. With remote good and both branch
    // and tag bad, branch's error is the answer. Stays empty when no read failed.
    std::optional<std::string> failed;
    (void)((reads || (failed = reads.error(), false)) && ...);
    return failed;
}

Check broken(std::string_view name, std::string detail) {
    return std::unexpected(CommandError::invalid_argument(name, std::move(detail)));
}

}  // namespace

Read<PushRequest> read_push_request(const Json& v) {
    if (v.is_array()) {
        // The size comes first because indexing a const array past its end is undefined in the
        // JSON library.
        if (v.size() != 6) return std::unexpected(wrong_length(v.size(), "PushRequest", "6"));
        auto remote = optional_text(v[0]);
        auto branch = optional_text(v[1]);
        auto tag = optional_text(v[2]);
        auto remove = read::boolean(v[3]);
        auto upstream = read::boolean(v[4]);
        auto lease = read::boolean(v[5]);
        // Has to precede the dereferences below: they are only defined when every read holds a
        // value. The argument order decides which error is told when several reads failed.
        if (auto e = first_failure(remote, branch, tag, remove, upstream, lease)) return std::unexpected(*e);
        return PushRequest{std::move(*remote), std::move(*branch), std::move(*tag), *remove, *upstream, *lease};
    }
    read::Record record(v, "PushRequest");
    if (auto e = record.not_an_object()) return std::unexpected(*e);
    auto remote = record.field_or<std::optional<std::string>>("remote", std::nullopt, optional_text);
    auto branch = record.field_or<std::optional<std::string>>("branch", std::nullopt, optional_text);
    auto tag = record.field_or<std::optional<std::string>>("tag", std::nullopt, optional_text);
    auto remove = record.field_or<bool>("delete", false, read::boolean);
    // These two have no fallback, so an object must state them, while a missing "delete" above
    // counts as false.
    auto upstream = record.field<bool>("setUpstream", read::boolean);
    auto lease = record.field<bool>("forceWithLease", read::boolean);
    if (auto e = first_failure(remote, branch, tag, remove, upstream, lease)) return std::unexpected(*e);
    return PushRequest{std::move(*remote), std::move(*branch), std::move(*tag), *remove, *upstream, *lease};
}

Read<PullRequest> read_pull_request(const Json& v) {
    if (v.is_array()) {
        if (v.size() < 3 || v.size() > 4) return std::unexpected(wrong_length(v.size(), "PullRequest", "3 or 4"));
        auto remote = optional_text(v[0]);
        auto branch = optional_text(v[1]);
        auto rebase = read::boolean(v[2]);
        // With three values there is no v[3] to read, so ffOnly becomes false, the same default
        // the object form uses. ["origin", "main", true] is a rebase with ff_only off.
        Read<bool> ff_only = v.size() == 4 ? read::boolean(v[3]) : Read<bool>(false);
        if (auto e = first_failure(remote, branch, rebase, ff_only)) return std::unexpected(*e);
        return PullRequest{std::move(*remote), std::move(*branch), *rebase, *ff_only};
    }
    read::Record record(v, "PullRequest");
    if (auto e = record.not_an_object()) return std::unexpected(*e);
    auto remote = record.field_or<std::optional<std::string>>("remote", std::nullopt, optional_text);
    auto branch = record.field_or<std::optional<std::string>>("branch", std::nullopt, optional_text);
    auto rebase = record.field<bool>("rebase", read::boolean);
    auto ff_only = record.field_or<bool>("ffOnly", false, read::boolean);
    if (auto e = first_failure(remote, branch, rebase, ff_only)) return std::unexpected(*e);
    return PullRequest{std::move(*remote), std::move(*branch), *rebase, *ff_only};
}

Check validate_remote_url(std::string_view name, std::string_view url) {
    std::u32string chars = text::code_points(url);
    // Also true for a URL with no characters at all, so front() below has one to look at.
    if (std::all_of(chars.begin(), chars.end(), text::is_white_space)) return broken(name, "empty");
    // Counts code points and not bytes: 2048 two-byte characters still pass, although they take
    // 4096 bytes.
    if (chars.size() > kMaxRemoteUrlChars)
        return broken(name, fmt::format("longer than {} characters", kMaxRemoteUrlChars));
    // Git's command line would take such an argument for an option.
    if (chars.front() == U'-') return broken(name, "starts with a dash");
    if (auto ok = validate_no_control(name, url); !ok) return ok;
    // Fetch, pull and push refuse these transports; a remote that none of
    // them could use is not added either.
    if (url.starts_with("fd::") || url.starts_with("ext::")) return broken(name, "the fd:: or ext:: transport");
    return {};
}

// Used for branches and tags as well as remotes. Only nullopt skips the rule; an empty string that
// was given is still put to it.
Check validate_optional_remote(std::string_view name, const std::optional<std::string>& remote) {
    if (remote) return validate_ref_name(name, *remote);
    return {};
}

Check validate_push_request(const PushRequest& r) {
    // Single names are checked before combinations, so a malformed name is reported even if the
    // combination is wrong too.
    if (auto ok = validate_optional_remote("remote", r.remote); !ok) return ok;
    if (auto ok = validate_optional_remote("branch", r.branch); !ok) return ok;
    if (auto ok = validate_optional_remote("tag", r.tag); !ok) return ok;
    if (r.tag && r.branch) return broken("tag", "a branch and a tag together");
    // A push that names nothing and deletes nothing needs no remote.
    if (!r.remote && (r.branch || r.tag || r.remove))
        return broken("remote", "a branch, a tag or a delete without a remote");
    if (r.remove && !r.branch && !r.tag) return broken("delete", "a delete that names no branch or tag");
    // Upstream and lease may be set together; either one is refused only beside a tag or a delete.
    // A tag "v1" with setUpstream is answered under "setUpstream".
    if (r.set_upstream && (r.tag || r.remove)) return broken("setUpstream", "an upstream on a tag or a delete");
    if (r.force_with_lease && (r.tag || r.remove)) return broken("forceWithLease", "a force on a tag or a delete");
    return {};
}

Check validate_pull_request(const PullRequest& r) {
    if (auto ok = validate_optional_remote("remote", r.remote); !ok) return ok;
    if (auto ok = validate_optional_remote("branch", r.branch); !ok) return ok;
    // The reverse is allowed: a remote may stand without a branch.
    if (r.branch && !r.remote) return broken("remote", "a branch without a remote");
    // The clash lies between two fields, so it is reported under "request" and not under either of
    // them.
    if (r.rebase && r.ff_only) return broken("request", "a rebase and a fast-forward only");
    return {};
}

}  // namespace app::commands

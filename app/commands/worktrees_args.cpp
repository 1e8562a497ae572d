/*
 * Reads the worktree_add request from JSON, checks worktree paths and short texts, and compares
 * paths with the repository's worktrees. Reading settles only the shape and stops at the first bad
 * field; the validate functions then judge the content without touching the disk.
 * require_linked_worktree needs an open repository and lists its worktrees, so it belongs in a
 * background task, after the path's text has been checked.
 */
#include "app/commands/worktrees_args.hpp"

#include "git_core/worktrees/worktrees.hpp"
#include "platform/paths.hpp"
#include "text/char_class.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace app::commands {

namespace {

namespace wo = git_core::worktree_ops;

// Returns a bare std::unexpected, which converts to Check and to CommandResult<void> alike.
std::unexpected<CommandError> broken(std::string_view name, std::string_view rule) {
    return std::unexpected(CommandError::invalid_argument(name, rule));
}

Read<std::string> string_field(const read::Record& record, std::string_view key) {
    return record.field<std::string>(key, read::string);
}

Read<wo::AddBranch> read_branch(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(read::invalid_type(value, "internally tagged enum WorktreeBranch"));
    read::Record record(value, "WorktreeBranch");
    // variant answers with the position in this list: "new" is 0, "existing" 1 and "detached" 2.
    // The comparisons below rely on that order, so a new kind must not shift the others.
    auto kind = record.field<std::size_t>("kind", [](const nlohmann::json& j) {
        return read::variant(j, {"new", "existing", "detached"});
    });
    if (!kind) return std::unexpected(kind.error());
    if (*kind == 0) {
        auto name = string_field(record, "name");
        if (!name) return std::unexpected(name.error());
        auto start = string_field(record, "start");
        if (!start) return std::unexpected(start.error());
        // Three states: true, false, or no value when the caller left the choice open.
        auto track = record.field_or<std::optional<bool>>(
            "track", std::nullopt, [](const nlohmann::json& j) { return read::nullable<bool>(j, read::boolean); });
        if (!track) return std::unexpected(track.error());
        return wo::AddBranch(wo::NewBranch{std::move(*name), std::move(*start), *track});
    }
    if (*kind == 1) {
        auto name = string_field(record, "name");
        if (!name) return std::unexpected(name.error());
        return wo::AddBranch(wo::ExistingBranch{std::move(*name)});
    }
    auto rev = string_field(record, "rev");
    if (!rev) return std::unexpected(rev.error());
    return wo::AddBranch(wo::DetachedAt{std::move(*rev)});
}

}  // namespace

Read<wo::AddRequest> read_worktree_add(const nlohmann::json& value) {
    read::Record record(value, "WorktreeAdd");
    if (auto wrong = record.not_an_object()) return std::unexpected(*wrong);
    auto path = string_field(record, "path");
    if (!path) return std::unexpected(path.error());
    auto branch = record.field<wo::AddBranch>("branch", read_branch);
    if (!branch) return std::unexpected(branch.error());
    return wo::AddRequest{std::move(*path), std::move(*branch)};
}

Check validate_worktree_path(std::string_view path) {
    // empty() must come first, because front() on an empty view is undefined.
    if (path.empty() || path.front() != '/') return broken("path", "not an absolute path");
    // The limit counts code points, not bytes: "é" counts as one although it takes two bytes in
    // UTF-8.
    if (text::code_points(path).size() > kMaxPathChars)
        return broken("path", fmt::format("longer than {} characters", kMaxPathChars));
    // A NUL would point git at another folder than the one checked.
    if (auto ok = validate_no_nul("path", path); !ok) return ok;
    // git lists worktrees a line each: a line feed would forge an entry.
    return validate_no_control("path", path);
}

Check validate_short_text(std::string_view name, std::string_view text) {
    std::u32string chars = text::code_points(text);
    // all_of is true for an empty range, so this catches both no text and white space alone. It
    // also guarantees a first character for the dash check below.
    if (std::all_of(chars.begin(), chars.end(), text::is_white_space)) return broken(name, "empty");
    if (chars.size() > kMaxShortTextChars)
        return broken(name, fmt::format("longer than {} characters", kMaxShortTextChars));
    // git would take such a text for an option instead of a name or revision.
    if (chars.front() == U'-') return broken(name, "starts with a dash");
    return validate_no_nul(name, text);
}

Check validate_worktree_add(const wo::AddRequest& request) {
    if (auto ok = validate_worktree_path(request.path); !ok) return ok;
    if (const auto* b = std::get_if<wo::NewBranch>(&request.branch)) {
        if (auto ok = validate_short_text("name", b->name); !ok) return ok;
        return validate_short_text("start", b->start);
    }
    if (const auto* b = std::get_if<wo::ExistingBranch>(&request.branch)) return validate_short_text("name", b->name);
    // std::get throws if the variant holds another kind; the two returns above leave only
    // DetachedAt.
    return validate_short_text("rev", std::get<wo::DetachedAt>(request.branch).rev);
}

// Compares the spellings first, which spares the file system when they already agree, and only
// then the resolved paths. So a link to a worktree matches the worktree itself.
bool same_worktree_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto components = [](const std::filesystem::path& p) { return platform::rebuild_from_components(p); };
    if (components(a) == components(b)) return true;
    // A path that cannot be resolved keeps its given spelling, so the failure still ends in a
    // comparison and not in an error.
    auto ca = platform::canonical(a).value_or(a);
    auto cb = platform::canonical(b).value_or(b);
    return components(ca) == components(cb);
}

CommandResult<void> require_linked_worktree(const git_core::Repository& repo, std::string_view path,
                                            const git_core::cli::ReadCancelFlag& cancel) {
    auto rows = git_core::worktrees::list(repo, cancel);
    // A failed listing returns the engine's error, so it is not mistaken for a path that is not a
    // worktree.
    if (!rows) return fail(CommandError::from_engine(std::move(rows.error())));
    // The main worktree is left out, so its path gets the same refusal as an unknown folder.
    bool found = std::any_of(rows->begin(), rows->end(), [&](const git_core::worktrees::Worktree& w) {
        return !w.is_main && same_worktree_path(w.path, std::string(path));
    });
    if (!found) return broken("path", "not a linked worktree of the repository");
    return {};
}

}  // namespace app::commands

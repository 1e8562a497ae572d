/*
 * Turns git's state files, references and commits into the values that side labels are built from.
 * Files are read leniently: read_lines yields whatever text it can get, and read_head_id parses an
 * id from the first line of that. ref_points_at checks a candidate name against a commit before a
 * caller shows it, and ref_label and commit_label build the two forms of the answer. quoted_name
 * and normalise_remote_url work on text alone and need no repository.
 */
#include "git_core/sides/side_labels.hpp"

#include "git_core/repository/full_hash.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/line_files.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"
#include "git_core/walk/rows.hpp"
#include "platform/regular_file.hpp"

#include <algorithm>

namespace git_core::sides {

namespace {
constexpr std::string_view kHeads = "refs/heads/";
}  // namespace

// Not read_line_file, which refuses a file larger than git writes: the sides
// degrade instead, so each file here (MERGE_MSG too, a message of which only
// the first line is used) is cut to its first kLineFileLimit bytes, and an
// oversized MERGE_HEAD still names its commit on its first line.
std::vector<std::string> read_lines(const std::filesystem::path& file) {
    auto read = platform::read_regular(file, kLineFileLimit);
    if (!read) return {};
    std::string bytes = std::move(*read);
    // The min keeps resize from padding a short file with zero bytes. The cut can split a
    // multi-byte character, so decoding comes after it.
    bytes.resize(std::min(bytes.size(), kLineFileLimit));
    std::vector<std::string> lines;
    std::string text = lossy_utf8(bytes);
    std::size_t start = 0;
    // "<=" lets an empty remainder be looked at once: for "a\n" the second pass starts at 2, finds
    // an empty line, drops it and sets start to 3, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = trim_end(std::string_view(text).substr(start, end - start));
        if (!line.empty()) lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<git_oid> read_head_id(const std::filesystem::path& file) {
    auto lines = read_lines(file);
    if (lines.empty()) return std::nullopt;
    return parse_full_hash(lines.front());
}

bool ref_points_at(git_repository* repo, const std::string& full_name, const git_oid& id) {
    git2::Reference ref;
    if (git_reference_lookup(ref.out(), repo, full_name.c_str()) != 0) return false;
    git2::Object commit;
    // Peeling follows symbolic references and annotated tags, so the comparison is between commits
    // and not with a tag object's own id.
    if (git_reference_peel(commit.out(), ref.get(), GIT_OBJECT_COMMIT) != 0) return false;
    return git_oid_equal(git_object_id(commit.get()), &id) != 0;
}

SideLabel ref_label(std::string name) { return SideLabel{SideLabel::Kind::ref, std::move(name), {}, {}}; }

SideLabel commit_label(git_repository* repo, const git_oid& id, bool before) {
    SideLabel label{before ? SideLabel::Kind::before : SideLabel::Kind::commit, {}, oid_text(id), {}};
    git2::Commit commit;
    // A commit that cannot be looked up leaves the subject empty; the label still carries the id.
    if (git_commit_lookup(commit.out(), repo, &id) == 0)
        if (const char* raw = git_commit_message_raw(commit.get())) label.subject = walk::split_message(raw).subject;
    return label;
}

Result<SideLabel> head_label(git_repository* repo) {
    git2::Reference head;
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return fail(EngineError::other(git2::last_message()));
    // The lookup does not resolve HEAD, so a branch without commits still gives its name here.
    if (const char* target = git_reference_symbolic_target(head.get())) {
        std::string_view name(target);
        if (!is_valid_utf8(name)) return fail(EngineError::other("HEAD's branch name is not valid UTF-8"));
        if (name.size() >= kHeads.size() && name.starts_with(kHeads)) name.remove_prefix(kHeads.size());
        return ref_label(std::string(name));
    }
    if (const git_oid* id = git_reference_target(head.get())) return commit_label(repo, *id, false);
    return fail(EngineError::other("HEAD names no commit"));
}

std::optional<std::pair<std::string, std::string>> quoted_name(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) return std::nullopt;
    std::string_view rest = line.substr(prefix.size());
    // A branch name may hold a quote but no space, so a quote followed by anything else belongs to
    // the name. `prefix` has to include the opening quote. With "it's' into x" left over, the
    // quote at 2 is passed by and the one at 4 closes, giving "it's" and " into x".
    for (std::size_t quote = rest.find('\''); quote != std::string_view::npos; quote = rest.find('\'', quote + 1)) {
        if (quote + 1 == rest.size() || rest[quote + 1] == ' ')
            return std::pair{std::string(rest.substr(0, quote)), std::string(rest.substr(quote + 1))};
    }
    return std::nullopt;
}

std::string normalise_remote_url(std::string_view url) {
    std::string out(url);
    if (std::size_t at = url.find('@'); at != std::string_view::npos) {
        if (std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
            std::size_t host = scheme + 3;
            std::size_t slash = url.find('/', host);
            if (at > scheme && at >= host && (slash == std::string_view::npos || at < slash))
                out = std::string(url.substr(0, host)) + std::string(url.substr(at + 1));
        } else if (url.find(':', at) != std::string_view::npos) {
            // The form without a scheme: "user@host:repo" becomes "host:repo".
            out = std::string(url.substr(at + 1));
        }
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    // Has to follow the removal of the slashes, or "repo.git/" would keep its ending.
    if (out.ends_with(".git")) out.resize(out.size() - 4);
    return out;
}

std::filesystem::path git_dir(git_repository* repo) {
    const char* dir = git_repository_path(repo);
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

}  // namespace git_core::sides

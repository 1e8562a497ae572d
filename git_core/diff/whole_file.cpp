// An added or deleted file's rows: its patch is the whole file, so once
// libgit2 has said whether the file is text (its attributes and diff driver, asked
// through a blob diff that stops before comparing lines) the rows are the
// blob's lines, or an added work file's as git would store it, without a line
// diff of the file against nothing.
#include "git_core/diff/internal.hpp"

#include "git_core/text.hpp"
#include "platform/regular_file.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>

namespace git_core::diff {

namespace {

inline constexpr std::size_t kCancelStride = 4096;

bool regular(const git_diff_file& f) {
    ModeType t = mode_type(f.mode);
    return t == ModeType::blob || t == ModeType::executable;
}

// Files libgit2 would call binary for their size alone are left to its patch.
inline constexpr std::uint64_t kWorkFileMax = std::uint64_t{1} << 30;

// A work file as git would store it; nothing when it is not a regular file
// of a size libgit2 reads as text, or cannot be read. One that git stores as
// it is, is read once, with no look before.
std::shared_ptr<const std::string> work_file(git_repository* repo, const char* path, bool as_is) {
    const char* workdir = git_repository_workdir(repo);
    if (!workdir || !path) return nullptr;
    const std::string file = std::string(workdir) + path;
    if (as_is) {
        auto bytes = platform::read_regular(file, kWorkFileMax);
        if (!bytes || bytes->size() > kWorkFileMax) return nullptr;
        return std::make_shared<const std::string>(std::move(*bytes));
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kWorkFileMax)
        return nullptr;
    auto text = work_tree_text(repo, path);
    if (!text) return nullptr;
    return std::make_shared<const std::string>(std::move(*text));
}

// Stops the blob diff at its file callback, keeping libgit2's view of the delta.
int keep_delta(const git_diff_delta* delta, float, void* payload) {
    *static_cast<git_diff_delta*>(payload) = *delta;
    return 1;
}

}  // namespace

std::optional<WholeFile> whole_file(git_repository* repo, const AttributeFolders& attributes,
                                    const git_diff_delta& delta, LineKind kind, bool work_tree_new_side,
                                    const git_diff_options& options) {
    bool added = kind == LineKind::added;
    const git_diff_file& side = added ? delta.new_file : delta.old_file;
    if (!regular(side)) return std::nullopt;
    git_diff_delta seen{};
    WholeFile out{{}, {}, kind, false, 0, 0, std::nullopt};
    int rc = 0;
    const bool unattributed = side.path && attributes.unattributed(side.path);
    if (work_tree_new_side && added) {
        if (!unattributed && !diff_attribute_unset(repo, side.path)) return std::nullopt;
        if (auto probe = probe_binary(repo, side, true, options); probe && probe->binary) {
            out.binary = true;
            out.new_size = probe->size;
            return out;
        }
        auto text = work_file(repo, side.path, unattributed && attributes.stored_as_is(side.path));
        if (!text) return std::nullopt;
        rc = git_diff_blob_to_buffer(nullptr, delta.old_file.path, text->data(), text->size(), delta.new_file.path,
                                     &options, keep_delta, nullptr, nullptr, nullptr, &seen);
        out.content = *text;
        out.owner = std::move(text);
    } else {
        if (git_oid_is_zero(&side.id)) return std::nullopt;
        if (auto probe = probe_binary(repo, side, false, options); probe && probe->binary) {
            out.binary = true;
            (added ? out.new_size : out.old_size) = probe->size;
            return out;
        }
        auto blob = std::make_shared<git2::Blob>();
        if (git_blob_lookup(blob->out(), repo, &side.id) != 0) {
            git_error_clear();
            return std::nullopt;
        }
        // Without paths libgit2 takes the default driver without looking up the attributes.
        const char* old_path = unattributed ? "" : delta.old_file.path;
        const char* new_path = unattributed ? "" : delta.new_file.path;
        rc = git_diff_blobs(added ? nullptr : blob->get(), old_path, added ? blob->get() : nullptr, new_path, &options,
                            keep_delta, nullptr, nullptr, nullptr, &seen);
        out.content = std::string_view(static_cast<const char*>(git_blob_rawcontent(blob->get())),
                                       static_cast<std::size_t>(git_blob_rawsize(blob->get())));
        out.owner = std::move(blob);
    }
    git_error_clear();
    out.binary = (seen.flags & GIT_DIFF_FLAG_BINARY) != 0;
    if (rc != 1 || (!out.binary && !(seen.flags & GIT_DIFF_FLAG_NOT_BINARY))) return std::nullopt;
    out.old_size = seen.old_file.size;
    out.new_size = seen.new_file.size;
    if (out.binary) {  // no rows
        out.owner.reset();
        out.content = {};
    } else if (work_tree_new_side && added && !(side.flags & GIT_DIFF_FLAG_VALID_ID)) {
        // As libgit2 names a work file it has read for a patch, unless its diff has named it already.
        git_oid id;
        if (git_odb_hash(&id, out.content.data(), out.content.size(), GIT_OBJECT_BLOB) == 0) out.work_file_id = id;
    }
    return out;
}

Result<Hunks> whole_file_rows(WholeFile file, bool as_text, const cli::ReadCancelFlag& cancel) {
    Hunks out;
    if (file.binary) return out;
    std::string_view content = file.content;
    if (content.empty()) return out;
    bool added = file.kind == LineKind::added;
    std::size_t count = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    if (!content.ends_with('\n')) ++count;
    DiffHunk hunk;
    if (as_text) {
        // A newline is never inside a UTF-8 sequence: the text is valid
        // exactly when each of its lines is.
        out.lossy = !is_valid_utf8(content);
        hunk.whole = WholeText{std::move(file.owner), content, file.kind, !out.lossy};
    } else {
        hunk.lines.reserve(count);
        for (std::size_t at = 0; at < content.size();) {
            if (hunk.lines.size() % kCancelStride == 0 && cancel.load()) return fail(Cancelled{});
            std::size_t newline = content.find('\n', at);
            std::size_t next = newline == std::string_view::npos ? content.size() : newline + 1;
            int number = static_cast<int>(hunk.lines.size() + 1);
            bool lossy = false;
            hunk.lines.push_back(
                line_row(content.substr(at, next - at), file.kind, added ? -1 : number, added ? number : -1, lossy));
            out.lossy = out.lossy || lossy;
            at = next;
        }
        if (!content.ends_with('\n')) hunk.lines.back().no_newline = true;
    }
    auto lines = static_cast<std::uint32_t>(std::min<std::size_t>(count, 0xFFFFFFFFu));
    std::string_view start = added ? "@@ -0,0 +1" : "@@ -1";
    std::string_view end = added ? " @@\n" : " +0,0 @@\n";
    hunk.header = count == 1 ? fmt::format("{}{}", start, end) : fmt::format("{},{}{}", start, count, end);
    (added ? hunk.new_start : hunk.old_start) = 1;
    (added ? hunk.new_lines : hunk.old_lines) = lines;
    (added ? out.additions : out.deletions) = lines;
    out.hunks.push_back(std::move(hunk));
    return out;
}

}  // namespace git_core::diff

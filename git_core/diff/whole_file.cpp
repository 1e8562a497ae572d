// An added or deleted blob's rows: its patch is the whole file, so once
// libgit2 has said whether the file is text (its attributes and diff driver, asked
// through a blob diff that stops before comparing lines) the rows are the
// blob's lines, without a line diff of the file against nothing.
#include "git_core/diff/internal.hpp"

#include "git_core/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace git_core::diff {

namespace {

inline constexpr std::size_t kCancelStride = 4096;

bool regular(const git_diff_file& f) {
    ModeType t = mode_type(f.mode);
    return t == ModeType::blob || t == ModeType::executable;
}

// Stops the blob diff at its file callback, keeping libgit2's view of the delta.
int keep_delta(const git_diff_delta* delta, float, void* payload) {
    *static_cast<git_diff_delta*>(payload) = *delta;
    return 1;
}

}  // namespace

std::optional<WholeFile> whole_file(git_repository* repo, const git_diff_delta& delta,
                                    const git_diff_options& options) {
    bool added = delta.status == GIT_DELTA_ADDED;
    if (!added && delta.status != GIT_DELTA_DELETED) return std::nullopt;
    const git_diff_file& side = added ? delta.new_file : delta.old_file;
    if (!regular(side) || git_oid_is_zero(&side.id)) return std::nullopt;
    git2::Blob blob;
    if (git_blob_lookup(blob.out(), repo, &side.id) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    git_diff_delta seen{};
    int rc = git_diff_blobs(added ? nullptr : blob.get(), delta.old_file.path, added ? blob.get() : nullptr,
                            delta.new_file.path, &options, keep_delta, nullptr, nullptr, nullptr, &seen);
    git_error_clear();
    bool binary = (seen.flags & GIT_DIFF_FLAG_BINARY) != 0;
    if (rc != 1 || (!binary && !(seen.flags & GIT_DIFF_FLAG_NOT_BINARY))) return std::nullopt;
    if (binary) blob = git2::Blob();  // no rows
    return WholeFile{std::move(blob), added ? LineKind::added : LineKind::removed, binary, seen.old_file.size,
                     seen.new_file.size};
}

Result<Hunks> whole_file_rows(WholeFile file, bool as_text, const cli::ReadCancelFlag& cancel) {
    Hunks out;
    if (file.binary) return out;
    std::string_view content(static_cast<const char*>(git_blob_rawcontent(file.blob.get())),
                             static_cast<std::size_t>(git_blob_rawsize(file.blob.get())));
    if (content.empty()) return out;
    bool added = file.kind == LineKind::added;
    std::size_t count = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    if (!content.ends_with('\n')) ++count;
    DiffHunk hunk;
    if (as_text) {
        // A newline is never inside a UTF-8 sequence: the text is valid
        // exactly when each of its lines is.
        out.lossy = !is_valid_utf8(content);
        hunk.whole = WholeText{std::make_shared<git2::Blob>(std::move(file.blob)), content, file.kind};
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

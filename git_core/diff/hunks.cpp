// A file's patch as hunk and line rows, with counts, no-newline marks and the
// lossy flag.
#include "git_core/diff/internal.hpp"

#include "git_core/text.hpp"

namespace git_core::diff {

// Copies a libgit2 patch into rows that own their text, so the result does not point into the
// patch. build_hunks walks hunks and then lines, make_row unpacks each libgit2 line, and line_row
// turns its bytes into a row, reporting invalid UTF-8 through a flag that build_hunks gathers for
// the whole file. Cancellation or a libgit2 error ends the walk and drops the rows built so far.
// Header text is converted here without touching that flag.
std::string hunk_header_text(std::string_view bytes) { return lossy_utf8(bytes); }

// Sets lossy but never clears it, so the caller must start it at false. One trailing newline is
// removed and a carriage return stays: "a\r\n" becomes "a\r". A negative number means the line is
// absent on that side, and the field is left unset.
DiffLine line_row(std::string_view content, LineKind kind, int old_number, int new_number, bool& lossy) {
    if (!is_valid_utf8(content)) lossy = true;
    if (content.ends_with('\n')) content.remove_suffix(1);
    DiffLine row;
    row.kind = kind;
    if (old_number >= 0) row.old_number = static_cast<std::uint32_t>(old_number);
    if (new_number >= 0) row.new_number = static_cast<std::uint32_t>(new_number);
    row.text = lossy ? lossy_utf8(content) : std::string(content);
    return row;
}

namespace {

// Lines between two looks at the cancel flag: a hunk of 1000 lines looks at 0 and 512, besides the
// look before each hunk.
inline constexpr std::size_t kCancelStride = 512;

DiffLine make_row(const git_diff_line& line, LineKind kind, bool& lossy) {
    return line_row(std::string_view(line.content, line.content_len), kind, line.old_lineno, line.new_lineno, lossy);
}

}  // namespace

Result<Hunks> build_hunks(git_patch* patch, bool intra_line, const cli::ReadCancelFlag& cancel) {
    Hunks out;
    std::size_t hunk_count = git_patch_num_hunks(patch);
    out.hunks.reserve(hunk_count);
    for (std::size_t h = 0; h < hunk_count; ++h) {
        if (cancel.load()) return fail(Cancelled{});
        const git_diff_hunk* hunk = nullptr;
        std::size_t line_count = 0;
        if (git_patch_get_hunk(&hunk, &line_count, patch, h) != 0)
            return fail(EngineError::other(git2::last_message()));
        DiffHunk row_hunk;
        row_hunk.old_start = static_cast<std::uint32_t>(hunk->old_start);
        row_hunk.old_lines = static_cast<std::uint32_t>(hunk->old_lines);
        row_hunk.new_start = static_cast<std::uint32_t>(hunk->new_start);
        row_hunk.new_lines = static_cast<std::uint32_t>(hunk->new_lines);
        row_hunk.lines.reserve(line_count);
        for (std::size_t i = 0; i < line_count; ++i) {
            if (i % kCancelStride == 0 && cancel.load()) return fail(Cancelled{});
            const git_diff_line* line = nullptr;
            if (git_patch_get_line_in_hunk(&line, patch, h, i) != 0)
                return fail(EngineError::other(git2::last_message()));
            // Fresh for each row, so one badly encoded line does not send the following ones
            // through lossy conversion; out.lossy keeps the mark for the file.
            bool row_lossy = false;
            switch (line->origin) {
                case GIT_DIFF_LINE_CONTEXT:
                    row_hunk.lines.push_back(make_row(*line, LineKind::context, row_lossy));
                    break;
                case GIT_DIFF_LINE_ADDITION:
                    row_hunk.lines.push_back(make_row(*line, LineKind::added, row_lossy));
                    out.additions = saturating_add(out.additions, 1);
                    break;
                case GIT_DIFF_LINE_DELETION:
                    row_hunk.lines.push_back(make_row(*line, LineKind::removed, row_lossy));
                    out.deletions = saturating_add(out.deletions, 1);
                    break;
                case GIT_DIFF_LINE_CONTEXT_EOFNL:
                case GIT_DIFF_LINE_ADD_EOFNL:
                case GIT_DIFF_LINE_DEL_EOFNL:
                    // The marker is no row of its own: it flags the row pushed just before it. The
                    // guard is needed because back() on an empty vector is undefined.
                    if (!row_hunk.lines.empty()) row_hunk.lines.back().no_newline = true;
                    break;
                default: break;  // file header, hunk header, binary
            }
            out.lossy = out.lossy || row_lossy;
        }
        // Runs only once the hunk's rows are complete, after their no-newline marks are set.
        if (intra_line) pair_changed_lines(row_hunk.lines);
        row_hunk.header = hunk_header_text(std::string_view(hunk->header, hunk->header_len));
        out.hunks.push_back(std::move(row_hunk));
    }
    return out;
}

}  // namespace git_core::diff

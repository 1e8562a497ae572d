// Selection patches: a chosen part of one file's changes (whole hunks or
// single added and removed lines) written as a unified diff for `git apply`.
// The patch for `stage` is built on the index side; for `unstage` and
// `discard` it is built on the newer side and applied in reverse.
#pragma once

#include "git_core/change_kind.hpp"
#include "git_core/diff/records.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::staging {

enum class PatchTarget : std::uint8_t { stage, unstage, discard };
inline constexpr std::string_view kPatchTargetNames[] = {"stage", "unstage", "discard"};
// The name in log spans: Stage, Unstage, Discard.
std::string_view patch_target_span_name(PatchTarget target);

struct SelectedLine {
    LineKind kind = LineKind::context;
    std::string text;  // without its final line feed
    bool no_newline = false;
    bool selected = false;  // counts on added and removed lines only
};

struct SelectedHunk {
    std::uint32_t old_start = 0;
    std::uint32_t old_lines = 0;
    std::uint32_t new_start = 0;
    std::uint32_t new_lines = 0;
    std::vector<SelectedLine> lines;
};

struct PatchSelection {
    std::string path;
    ChangeKind status = ChangeKind::modified;
    bool lossy = false;
    std::vector<SelectedHunk> hunks;  // in any order
};

// The mode a new-file patch gives the file.
enum class FileMode : std::uint32_t { regular = 0100644, executable = 0100755, symlink = 0120000 };

bool is_selected(const SelectedLine& line);
bool holds_selected_line(const SelectedHunk& hunk);
// At least one added or removed line is left out.
bool is_partial(const PatchSelection& selection);
// The patch creates the file from the selected lines alone: part of an
// untracked file staged, or part of a staged deletion unstaged.
bool is_new_file_case(const PatchSelection& selection, PatchTarget target);

using OrderedHunks = std::vector<const SelectedHunk*>;
// The hunks holding a selected line, stably sorted by (oldStart, newStart),
// or by (newStart, oldStart) when `new_side_first`.
OrderedHunks selected_hunks(const std::vector<SelectedHunk>& hunks, bool new_side_first);
OrderedHunks selected_hunks(const PatchSelection& selection, PatchTarget target);

// Nothing, or why the selection cannot become a patch.
std::expected<void, std::string> check_selection(const PatchSelection& selection, PatchTarget target);

// The patch bytes; `mode` is used only by the new-file patch.
std::string build_patch(const PatchSelection& selection, PatchTarget target, const OrderedHunks& ordered,
                        FileMode mode = FileMode::regular);

// A patch header path, C-quoted when it holds anything but plain printable ASCII.
std::string quote_path(std::string_view text);
// "start" for a count of 1, else "start,count".
std::string hunk_range(std::uint64_t start, std::uint64_t count);

}  // namespace git_core::staging

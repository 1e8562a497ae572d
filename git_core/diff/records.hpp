// One file of a diff with its hunks, lines and intra-line spans, and the
// writer of the "files" member that diff pages and diff_paths answers carry.
#pragma once

#include "git_core/change_kind.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace git_core {

enum class LineKind : std::uint8_t { context, added, removed };
std::string_view line_kind_name(LineKind kind);

struct LineSpan {
    std::uint32_t start = 0;  // byte offset into the line's UTF-8 text, inclusive
    std::uint32_t end = 0;    // exclusive
};

struct DiffLine {
    LineKind kind = LineKind::context;
    std::optional<std::uint32_t> old_number{};
    std::optional<std::uint32_t> new_number{};
    std::string text{};
    std::vector<LineSpan> spans{};
    bool no_newline = false;
};

struct DiffHunk {
    std::uint32_t old_start = 0;
    std::uint32_t old_lines = 0;
    std::uint32_t new_start = 0;
    std::uint32_t new_lines = 0;
    std::string header;
    std::vector<DiffLine> lines;
};

struct FileDiff {
    ChangeKind status = ChangeKind::modified;
    std::string path{};
    std::optional<std::string> old_path{};
    std::optional<std::string> old_id{};
    std::optional<std::string> new_id{};
    std::optional<std::uint8_t> similarity{};
    std::uint32_t additions = 0;
    std::uint32_t deletions = 0;
    std::vector<DiffHunk> hunks{};
    bool is_binary = false;
    bool is_large = false;
    bool is_generated = false;
    bool is_test = false;
    bool is_lossy = false;
    // The record's JSON when the worker wrote it ahead, beside the building
    // of the next file (see render_json); empty: written from the fields.
    std::string rendered{};
};

namespace diff {
// Appends the member "files" to an object the caller has opened; a comma
// first unless `first_member`.
void files_json(std::string& out, const std::vector<FileDiff>& files, bool first_member);
// At least the length of the record's JSON (and its separator).
std::size_t json_room(const FileDiff& file);
// Fills `rendered` from the fields; the record must not change afterwards.
void render_json(FileDiff& file);
}  // namespace diff

}  // namespace git_core

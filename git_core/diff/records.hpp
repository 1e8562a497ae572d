// One file of a diff with its hunks, lines and intra-line spans. The page's
// JSON of them is written by the diff commands (app/commands/diff_json).
#pragma once

#include "git_core/change_kind.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core {

enum class LineKind : std::uint8_t { context, added, removed };

struct LineSpan {
    std::uint32_t start = 0;  // byte offset into the line's UTF-8 text, inclusive
    std::uint32_t end = 0;    // exclusive
    bool operator==(const LineSpan&) const = default;
};

struct DiffLine {
    LineKind kind = LineKind::context;
    std::optional<std::uint32_t> old_number{};
    std::optional<std::uint32_t> new_number{};
    std::string text{};
    std::vector<LineSpan> spans{};
    bool no_newline = false;
    bool operator==(const DiffLine&) const = default;
};

// The rows of an added or deleted file's one hunk, kept as the file's text
// until they are written: its lines, numbered from 1, each a row of `kind`
// (the last without a newline marked so), as `lines` would hold them.
struct WholeText {
    std::shared_ptr<const void> owner;  // keeps `text` alive
    std::string_view text;
    LineKind kind = LineKind::added;
    bool valid_utf8 = true;  // else a line is made valid when it is written
    bool operator==(const WholeText& o) const { return text == o.text && kind == o.kind; }
};

struct DiffHunk {
    std::uint32_t old_start = 0;
    std::uint32_t old_lines = 0;
    std::uint32_t new_start = 0;
    std::uint32_t new_lines = 0;
    std::string header;
    std::vector<DiffLine> lines;
    std::optional<WholeText> whole{};  // in place of `lines`, which is then empty
    bool operator==(const DiffHunk&) const = default;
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
    // The record's text as the job's writer wrote it on the worker, beside
    // the building of the next file (DiffJob::write_ahead); empty when the
    // job has none, or when the record is a whole file of more than a
    // mebibyte, whose rows its instalment's writer writes from the blob's text.
    // The record does not change afterwards.
    std::string rendered{};
    bool operator==(const FileDiff&) const = default;
};

}  // namespace git_core

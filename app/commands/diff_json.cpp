#include "app/commands/diff_json.hpp"

#include "app/commands/change_kind_json.hpp"
#include "text/json_text.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace app::commands {

namespace {

using git_core::DiffHunk;
using git_core::DiffLine;
using git_core::FileDiff;
using git_core::LineKind;

// How much of an instalment's text is handed on at a time: large enough that
// a handing-on costs little, small enough to stay in the processor's cache.
inline constexpr std::size_t kPieceSize = std::size_t{256} << 10;

// Hands on what a writer's text holds and empties it; false once the
// message can go no further.
using Spill = std::function<bool(std::string&)>;

// Beside the writer that is its one caller, so the bulk of an instalment's rows
// does not pay a call across libraries.
std::string_view line_kind_name(LineKind kind) {
    switch (kind) {
        case LineKind::context: return "context";
        case LineKind::added: return "added";
        case LineKind::removed: return "removed";
    }
    return "context";
}

// Keys and kinds are written as literals: they need no escaping, and rows
// are the bulk of an instalment.
void row_json(std::string& out, LineKind kind, std::optional<std::uint32_t> old_number,
              std::optional<std::uint32_t> new_number, std::string_view line_text,
              const std::vector<git_core::LineSpan>& spans, bool no_newline) {
    out += "{\"kind\":\"";
    out += line_kind_name(kind);
    out += "\",\"oldNumber\":";
    text::json_text::optional_number(out, old_number);
    out += ",\"newNumber\":";
    text::json_text::optional_number(out, new_number);
    out += ",\"text\":";
    text::json_text::string(out, line_text);
    out += ",\"spans\":[";
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i) out += ',';
        out += "{\"start\":";
        text::json_text::unsigned_number(out, spans[i].start);
        out += ",\"end\":";
        text::json_text::unsigned_number(out, spans[i].end);
        out += '}';
    }
    out += "],\"noNewline\":";
    text::json_text::boolean(out, no_newline);
    out += '}';
}

void line_json(std::string& out, const DiffLine& line) {
    row_json(out, line.kind, line.old_number, line.new_number, line.text, line.spans, line.no_newline);
}

// The fixed parts of a whole file's row around its number and its text, as
// row_json writes them: the bulk of a large file's instalment is these rows.
struct WholeRowParts {
    std::string_view before_number;
    std::string_view before_text;
};

WholeRowParts whole_row_parts(LineKind kind) {
    if (kind == LineKind::added) return {R"({"kind":"added","oldNumber":null,"newNumber":)", R"(,"text":)"};
    return {R"({"kind":"removed","oldNumber":)", R"(,"newNumber":null,"text":)"};
}

// A whole file's rows straight from its text; a line is made valid UTF-8
// only when the text is not. With `spill`, what `out` holds is handed on
// whenever it has grown to a piece; a refused piece stops the rows.
void whole_text_rows_json(std::string& out, const git_core::WholeText& whole, const Spill* spill) {
    const auto [before_number, before_text] = whole_row_parts(whole.kind);
    std::string_view body = whole.text;
    const bool valid = whole.valid_utf8;
    std::string lossy;
    std::uint32_t number = 0;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t newline = body.find('\n', at);
        bool last = newline == std::string_view::npos;
        std::string_view line = body.substr(at, last ? body.size() - at : newline - at);
        if (!valid && !text::is_valid_utf8(line)) {
            lossy = text::lossy_utf8(line);
            line = lossy;
        }
        ++number;
        if (at) out += ',';
        out += before_number;
        text::json_text::unsigned_number(out, number);
        out += before_text;
        text::json_text::string(out, line);
        out += last ? R"(,"spans":[],"noNewline":true})" : R"(,"spans":[],"noNewline":false})";
        at = last ? body.size() : newline + 1;
        if (spill && out.size() >= kPieceSize && !(*spill)(out)) return;
    }
}

void hunk_json(std::string& out, const DiffHunk& hunk, const Spill* spill) {
    out += "{\"oldStart\":";
    text::json_text::unsigned_number(out, hunk.old_start);
    out += ",\"oldLines\":";
    text::json_text::unsigned_number(out, hunk.old_lines);
    out += ",\"newStart\":";
    text::json_text::unsigned_number(out, hunk.new_start);
    out += ",\"newLines\":";
    text::json_text::unsigned_number(out, hunk.new_lines);
    out += ",\"header\":";
    text::json_text::string(out, hunk.header);
    out += ",\"lines\":[";
    for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
        if (i) out += ',';
        line_json(out, hunk.lines[i]);
    }
    if (hunk.whole) whole_text_rows_json(out, *hunk.whole, spill);
    out += "]}";
}

void file_json(std::string& out, const FileDiff& f, const Spill* spill = nullptr) {
    out += "{\"status\":";
    change_kind_json(out, f.status);
    out += ",\"path\":";
    text::json_text::string(out, f.path);
    out += ",\"oldPath\":";
    text::json_text::optional_string(out, f.old_path);
    out += ",\"oldId\":";
    text::json_text::optional_string(out, f.old_id);
    out += ",\"newId\":";
    text::json_text::optional_string(out, f.new_id);
    out += ",\"similarity\":";
    text::json_text::optional_number(out, f.similarity);
    out += ",\"additions\":";
    text::json_text::unsigned_number(out, f.additions);
    out += ",\"deletions\":";
    text::json_text::unsigned_number(out, f.deletions);
    out += ",\"hunks\":[";
    for (std::size_t i = 0; i < f.hunks.size(); ++i) {
        if (i) out += ',';
        hunk_json(out, f.hunks[i], spill);
    }
    out += "],\"isBinary\":";
    text::json_text::boolean(out, f.is_binary);
    out += ",\"isLarge\":";
    text::json_text::boolean(out, f.is_large);
    out += ",\"isGenerated\":";
    text::json_text::boolean(out, f.is_generated);
    out += ",\"isTest\":";
    text::json_text::boolean(out, f.is_test);
    out += ",\"isLossy\":";
    text::json_text::boolean(out, f.is_lossy);
    out += '}';
}

// At least the length of the record's JSON (and its separator).
std::size_t json_room(const FileDiff& file) {
    if (!file.rendered.empty()) return file.rendered.size() + 1;
    std::size_t room = 400 + 2 * file.path.size();
    for (const auto& h : file.hunks) {
        room += 128 + h.header.size();
        for (const auto& l : h.lines) room += 96 + l.text.size() + 32 * l.spans.size();
        if (h.whole) room += 96 * std::size_t{std::max(h.old_lines, h.new_lines)} + h.whole->text.size();
    }
    return room;
}

// The page's opening and its counts, before its files.
void page_head(std::string& out, const git_core::diff::Page& page) {
    out += "{";
    text::json_text::key(out, "additions");
    text::json_text::unsigned_number(out, page.additions);
    out += ',';
    text::json_text::key(out, "deletions");
    text::json_text::unsigned_number(out, page.deletions);
    out += ',';
    text::json_text::key(out, "totalFiles");
    text::json_text::unsigned_number(out, page.total_files);
}

}  // namespace

std::string record_json(const FileDiff& file) {
    std::string out;
    out.reserve(json_room(file));
    file_json(out, file);
    return out;
}

void files_json(std::string& out, const std::vector<FileDiff>& files, bool first_member) {
    if (!first_member) out += ',';
    out += "\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i) out += ',';
        if (files[i].rendered.empty()) file_json(out, files[i]);
        else out += files[i].rendered;
    }
    out += ']';
}

std::size_t page_json_room(const git_core::diff::Page& page) {
    std::size_t n = 256;
    for (const auto& f : page.files) n += json_room(f);
    // A power of two: successive instalments of a large diff then ask the allocator
    // for the same size and reuse its memory instead of faulting in fresh pages.
    return std::bit_ceil(n);
}

void page_json(std::string& out, const git_core::diff::Page& page) {
    page_head(out, page);
    files_json(out, page.files, false);
    out += '}';
}

void page_json_pieces(const git_core::diff::Page& page, const shell::Channel::PieceSink& sink) {
    std::string out;
    out.reserve(kPieceSize + kPieceSize / 4);
    bool open = true;
    Spill spill = [&](std::string& text) {
        open = open && sink(text);
        text.clear();
        return open;
    };
    page_head(out, page);
    out += ",\"files\":[";
    for (std::size_t i = 0; i < page.files.size() && open; ++i) {
        if (i) out += ',';
        const std::string& rendered = page.files[i].rendered;
        if (rendered.size() >= kPieceSize) {
            // A large record written ahead goes on as it stands, not copied.
            if (spill(out)) open = sink(rendered);
        } else if (!rendered.empty()) {
            out += rendered;
        } else {
            file_json(out, page.files[i], &spill);
        }
        if (out.size() >= kPieceSize) spill(out);
    }
    out += "]}";
    if (open) sink(out);
}

std::string files_answer_json(const DiffFiles& files) {
    std::string out = "{";
    files_json(out, files.files, true);
    out += ',';
    text::json_text::key(out, "additions");
    text::json_text::unsigned_number(out, files.additions);
    out += ',';
    text::json_text::key(out, "deletions");
    text::json_text::unsigned_number(out, files.deletions);
    out += '}';
    return out;
}

}  // namespace app::commands

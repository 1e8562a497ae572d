/*
 * Turns a choice of lines from one file's diff into patch text, after checking that the choice can
 * be written as a patch. The caller has to run check_selection first and then hand build_patch the
 * hunks that selected_hunks returns for the same target, because build_patch repeats no check.
 * Both ask is_new_file_case which form applies: a new-file patch takes the selected lines alone,
 * while an ordinary patch gets the role of each line from mark_of. No state outlives a call.
 */
#include "git_core/staging/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace git_core::staging {

namespace {

// How a line is written in an ordinary patch; `none` leaves it out.
enum class Mark : char { none = 0, context = ' ', add = '+', remove = '-' };

// What becomes of an unselected line depends on the side the patch is built on. The index still
// has an unselected removal and lacks an unselected addition; on the newer side it is the reverse.
// With "-a" and "+b" and only b selected, stage writes " a" and "+b", while unstage writes "+b"
// alone.
Mark mark_of(const SelectedLine& line, PatchTarget target) {
    switch (line.kind) {
        case LineKind::context: return Mark::context;
        case LineKind::added:
            if (line.selected) return Mark::add;
            return target == PatchTarget::stage ? Mark::none : Mark::context;
        case LineKind::removed:
            if (line.selected) return Mark::remove;
            return target == PatchTarget::stage ? Mark::context : Mark::none;
    }
    return Mark::none;
}

// Whether a written line with no final newline sits where git can apply it:
// at the end of its side of the last hunk.
bool no_newline_in_place(const std::vector<SelectedLine>& lines, std::size_t at, Mark mark, bool last_hunk,
                         PatchTarget target) {
    // The end of the file can lie only in the last hunk written; hunks without a selected line are
    // not in the list and do not count.
    if (!last_hunk) return false;
    // After a context line no written line may follow, after a removal only additions, after an
    // addition only removals. Staging "+b" without the removal of an unterminated "a" fails: "a"
    // becomes context and "+b" comes after it.
    for (std::size_t i = at + 1; i < lines.size(); ++i) {
        Mark later = mark_of(lines[i], target);
        if (later == Mark::none) continue;
        if (mark == Mark::context) return false;
        if (mark == Mark::remove && later != Mark::add) return false;
        if (mark == Mark::add && later != Mark::remove) return false;
    }
    return true;
}

// Treats the selected lines as one sequence across hunks, since together they become the whole
// file: only the last of them may lack its newline.
std::expected<void, std::string> check_new_file(const PatchSelection& selection, const OrderedHunks& ordered) {
    const SelectedLine* previous = nullptr;
    for (const SelectedHunk* hunk : ordered) {
        for (const SelectedLine& line : hunk->lines) {
            if (!is_selected(line)) continue;
            if (previous && previous->no_newline)
                return std::unexpected(
                    fmt::format("the end of {} changes without a newline; select the last line together with the rest",
                                selection.path));
            previous = &line;
        }
    }
    return {};
}

std::expected<void, std::string> check_ordinary(const PatchSelection& selection, PatchTarget target,
                                                const OrderedHunks& ordered) {
    for (std::size_t h = 0; h < ordered.size(); ++h) {
        const auto& lines = ordered[h]->lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].no_newline) continue;
            Mark mark = mark_of(lines[i], target);
            if (mark == Mark::none) continue;
            if (!no_newline_in_place(lines, i, mark, h + 1 == ordered.size(), target))
                return std::unexpected(fmt::format(
                    "the end of {} changes without a newline; select the last line's removal and addition together",
                    selection.path));
        }
    }
    return {};
}

void append_line(std::string& out, char mark, const SelectedLine& line) {
    out += mark;
    out += line.text;
    // The line feed is written even for an unterminated line; the marker after it tells git to
    // drop it.
    out += '\n';
    if (line.no_newline) out += "\\ No newline at end of file\n";
}

// Starts are computed in signed 64 bits and can leave the range of a line number, so they are cut
// to 0 and the 32-bit maximum.
std::uint64_t clamped(std::int64_t start) {
    return start < 0
               ? 0
               : std::min<std::uint64_t>(static_cast<std::uint64_t>(start), std::numeric_limits<std::uint32_t>::max());
}

// Used only to reserve memory, so a low estimate costs just another allocation. The path occurs at
// most four times in the headers.
std::size_t patch_size_hint(const PatchSelection& selection, const OrderedHunks& ordered) {
    std::size_t size = 4 * selection.path.size() + 128;
    for (const SelectedHunk* hunk : ordered) {
        size += 64;
        for (const SelectedLine& line : hunk->lines) size += line.text.size() + 2;
    }
    return size;
}

// Selected lines are written with "+" even when their kind is removed, so unstaging part of a
// deletion creates the file from them. The header's count must match the lines written, so both
// loops use is_selected; three lines give "@@ -0,0 +1,3 @@".
void write_new_file(std::string& out, const PatchSelection& selection, const OrderedHunks& ordered, FileMode mode,
                    const std::string& b) {
    std::size_t count = 0;
    for (const SelectedHunk* hunk : ordered)
        for (const SelectedLine& line : hunk->lines) count += is_selected(line);
    out += fmt::format("new file mode {:o}\n--- /dev/null\n+++ {}\n", static_cast<std::uint32_t>(mode), b);
    out += fmt::format("@@ -0,0 +{} @@\n", hunk_range(1, count));
    for (const SelectedHunk* hunk : ordered)
        for (const SelectedLine& line : hunk->lines)
            if (is_selected(line)) append_line(out, '+', line);
}

// One hunk of an ordinary patch; `d` is the running new-minus-old line balance.
void write_hunk(std::string& out, const SelectedHunk& hunk, PatchTarget target, std::int64_t& d) {
    std::int64_t o = 0;
    std::int64_t n = 0;
    for (const SelectedLine& line : hunk.lines) {
        Mark mark = mark_of(line, target);
        o += mark == Mark::context || mark == Mark::remove;
        n += mark == Mark::context || mark == Mark::add;
    }
    std::int64_t old_start = 0;
    std::int64_t new_start = 0;
    if (target == PatchTarget::stage) {
        old_start = hunk.old_start;
        new_start = std::int64_t{hunk.old_start} + d + (o == 0) - (n == 0);
    } else {
        new_start = hunk.new_start;
        old_start = std::int64_t{hunk.new_start} - d + (n == 0) - (o == 0);
    }
    out += fmt::format("@@ -{} +{} @@\n", hunk_range(clamped(old_start), static_cast<std::uint64_t>(o)),
                       hunk_range(clamped(new_start), static_cast<std::uint64_t>(n)));
    for (const SelectedLine& line : hunk.lines) {
        Mark mark = mark_of(line, target);
        if (mark != Mark::none) append_line(out, static_cast<char>(mark), line);
    }
    d += n - o;
}

// A line text is one line of its file: a line feed inside it, or a carriage
// return anywhere but at its end (where a CRLF line keeps it), would make the
// patch say more than the hunk did, up to a section for another file.
bool holds_line_break(const SelectedLine& line) {
    std::string_view text = line.text;
    if (text.ends_with('\r')) text.remove_suffix(1);
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Unselected lines are tested as well, since they can be written as context.
std::expected<void, std::string> check_line_texts(const PatchSelection& selection) {
    for (const SelectedHunk& hunk : selection.hunks)
        if (std::ranges::any_of(hunk.lines, holds_line_break))
            return std::unexpected(fmt::format("a line of {} holds a line break inside its text", selection.path));
    return {};
}

}  // namespace

std::string_view patch_target_span_name(PatchTarget target) {
    switch (target) {
        case PatchTarget::stage: return "Stage";
        case PatchTarget::unstage: return "Unstage";
        case PatchTarget::discard: return "Discard";
    }
    return "Stage";
}

bool is_selected(const SelectedLine& line) { return line.kind != LineKind::context && line.selected; }

bool holds_selected_line(const SelectedHunk& hunk) {
    return std::ranges::any_of(hunk.lines, [](const SelectedLine& l) { return is_selected(l); });
}

bool is_partial(const PatchSelection& selection) {
    for (const SelectedHunk& hunk : selection.hunks)
        for (const SelectedLine& line : hunk.lines)
            if (line.kind != LineKind::context && !line.selected) return true;
    return false;
}

bool is_new_file_case(const PatchSelection& selection, PatchTarget target) {
    bool creates = (selection.status == ChangeKind::added && target == PatchTarget::stage) ||
                   (selection.status == ChangeKind::deleted && target == PatchTarget::unstage);
    // A complete selection gets an ordinary patch even for such a file.
    return creates && is_partial(selection);
}

// The result points into `hunks`, which must outlive it and keep its elements in place.
OrderedHunks selected_hunks(const std::vector<SelectedHunk>& hunks, bool new_side_first) {
    OrderedHunks ordered;
    for (const SelectedHunk& hunk : hunks)
        if (holds_selected_line(hunk)) ordered.push_back(&hunk);
    auto key = [new_side_first](const SelectedHunk* h) {
        return new_side_first ? std::pair{h->new_start, h->old_start} : std::pair{h->old_start, h->new_start};
    };
    std::ranges::stable_sort(ordered, {}, key);
    return ordered;
}

OrderedHunks selected_hunks(const PatchSelection& selection, PatchTarget target) {
    return selected_hunks(selection.hunks, target != PatchTarget::stage);
}

std::expected<void, std::string> check_selection(const PatchSelection& selection, PatchTarget target) {
    if (auto ok = check_line_texts(selection); !ok) return ok;
    bool partial = is_partial(selection);
    if (partial && selection.lossy)
        return std::unexpected(
            fmt::format("{} holds bytes that are not UTF-8; stage, unstage or discard it whole", selection.path));
    if (partial && target == PatchTarget::discard) {
        if (selection.status == ChangeKind::added)
            return std::unexpected(
                fmt::format("{} is {} in the working tree; discard it whole", selection.path, "untracked"));
        if (selection.status == ChangeKind::deleted)
            return std::unexpected(
                fmt::format("{} is {} in the working tree; discard it whole", selection.path, "deleted"));
    }
    OrderedHunks ordered = selected_hunks(selection, target);
    bool new_side_first = target != PatchTarget::stage;
    // After sorting, equal starts are neighbours, so comparing adjacent hunks finds every
    // duplicate.
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        auto first_key = [&](const SelectedHunk* h) { return new_side_first ? h->new_start : h->old_start; };
        if (first_key(ordered[i - 1]) == first_key(ordered[i]))
            return std::unexpected(fmt::format("two hunks of {} start at the same line", selection.path));
    }
    if (is_new_file_case(selection, target)) return check_new_file(selection, ordered);
    return check_ordinary(selection, target, ordered);
}

std::string build_patch(const PatchSelection& selection, PatchTarget target, const OrderedHunks& ordered,
                        FileMode mode) {
    std::string a = quote_path("a/" + selection.path);
    std::string b = quote_path("b/" + selection.path);
    std::string out;
    out.reserve(patch_size_hint(selection, ordered));
    out += fmt::format("diff --git {} {}\n", a, b);
    if (is_new_file_case(selection, target)) {
        write_new_file(out, selection, ordered, mode, b);
        return out;
    }
    out += fmt::format("--- {}\n+++ {}\n", a, b);
    // The balance is right only when the hunks run in ascending order on the side the patch is
    // built on, which is how selected_hunks sorts them for this target.
    std::int64_t d = 0;
    for (const SelectedHunk* hunk : ordered) write_hunk(out, *hunk, target, d);
    return out;
}

// The "a/" or "b/" prefix is already in the text build_patch passes, so it ends up inside the
// quotes. A byte outside printable ASCII with no short escape becomes three octal digits: "é" in
// UTF-8 gives \303\251. A space counts as plain.
std::string quote_path(std::string_view text) {
    auto plain = [](unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; };
    if (std::ranges::all_of(text, [&](char c) { return plain(static_cast<unsigned char>(c)); }))
        return std::string(text);
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (plain(c)) out += ch;
                else out += fmt::format("\\{:03o}", c);
        }
    }
    out += '"';
    return out;
}

std::string hunk_range(std::uint64_t start, std::uint64_t count) {
    // Git reads a missing count as 1, so a count of 0 has to be spelled out: 5 and 0 give "5,0".
    if (count == 1) return fmt::format("{}", start);
    return fmt::format("{},{}", start, count);
}

}  // namespace git_core::staging

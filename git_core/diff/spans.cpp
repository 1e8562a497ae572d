// Intra-line spans: removed lines paired with the added lines that follow
// them, compared character by character with a 20 ms deadline per pair.
#include "git_core/diff/internal.hpp"

#include "git_core/diff/textdiff/lcs.hpp"
#include "git_core/diff/textdiff/myers.hpp"
#include "git_core/text.hpp"

#include <algorithm>

namespace git_core::diff {

namespace {
// Applies to each side in bytes; a longer line gets no spans at all.
inline constexpr std::size_t kMaxSpanLineBytes = 2000;
inline constexpr std::chrono::nanoseconds kPairBudget{20'000'000};
// Changes separated by fewer equal characters than this join into one span.
inline constexpr std::size_t kJoinGap = 3;

// Half-open ranges counted in characters, not bytes; `add_span` turns them into byte offsets.
struct ChangeRange {
    std::size_t old_start, old_end, new_start, new_end;
};

void add_span(std::vector<LineSpan>& out, const std::vector<std::uint32_t>& table, std::size_t start, std::size_t end) {
    // An end index equal to the character count is still valid, because the table has one closing
    // entry. Empty ranges, such as the old side of an insert, produce no span.
    if (start >= table.size() || end >= table.size()) return;
    std::uint32_t s = table[start], e = table[end];
    if (s < e) out.push_back({s, e});
}
}  // namespace

// Byte offset of each character start, then the text length: "aé" gives 0, 1, 3. The closing entry
// lets the end of the last character be looked up like any other.
std::vector<std::uint32_t> char_offsets(std::string_view text) {
    std::vector<std::uint32_t> table;
    table.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!is_continuation(text[i])) table.push_back(static_cast<std::uint32_t>(i));
    table.push_back(static_cast<std::uint32_t>(text.size()));
    return table;
}

std::optional<SpanPair> intra_line_spans(std::string_view old_text, std::string_view new_text) {
    if (old_text.empty() || new_text.empty() || old_text.size() > kMaxSpanLineBytes ||
        new_text.size() > kMaxSpanLineBytes || old_text == new_text)
        return std::nullopt;
    std::vector<std::uint32_t> old_table = char_offsets(old_text), new_table = char_offsets(new_text);
    std::size_t a = old_table.size(), b = new_table.size();
    // A cheap refusal before any tokens are made. One character against six gives table sizes 2
    // and 7, and 6 < 7 refuses; even a full match would reach only 2/7, under the 0.5 needed
    // below.
    if (3 * std::min(a, b) < std::max(a, b)) return std::nullopt;

    // Buffers reused by each call on the thread; `chars_into` clears them first.
    static thread_local std::vector<std::uint32_t> old_tokens, new_tokens;
    textdiff::chars_into(old_text, old_tokens);
    textdiff::chars_into(new_text, new_tokens);
    std::size_t total = old_tokens.size() + new_tokens.size();
    // No edit script matches more than a longest common subsequence, so a
    // pair whose subsequence misses the match ratio would be refused below.
    if (2.0f * static_cast<float>(textdiff::lcs_length(old_tokens, new_tokens)) / static_cast<float>(total) < 0.5f)
        return std::nullopt;
    std::optional<textdiff::Clock::time_point> deadline;
    auto now = textdiff::Clock::now();
    // The deadline is set only when adding the budget cannot overflow the clock; otherwise the
    // diff runs without one.
    if (now.time_since_epoch() <= textdiff::Clock::duration::max() - kPairBudget) deadline = now + kPairBudget;
    auto script = textdiff::diff<std::uint32_t>(old_tokens, new_tokens, deadline);

    // Checked again after the bound above, since a diff cut off by the deadline can match less
    // than the longest common subsequence. "abcd" against "abxy" matches 2, giving 4/8 = 0.5,
    // which is still accepted.
    std::size_t matched = 0;
    for (const auto& op : script)
        if (op.kind == textdiff::OpKind::equal) matched += op.old_len;
    float ratio = total == 0 ? 1.0f : 2.0f * static_cast<float>(matched) / static_cast<float>(total);
    if (ratio < 0.5f) return std::nullopt;

    std::vector<ChangeRange> ranges;
    bool joinable = false;
    for (const auto& op : script) {
        if (op.kind == textdiff::OpKind::equal) {
            // Two equal characters between changes keep them joinable, three split them. An equal
            // run before the first change leaves the flag false.
            joinable = joinable && op.old_len < kJoinGap;
            continue;
        }
        ChangeRange r{op.old_index, op.old_index + op.old_len, op.new_index, op.new_index + op.new_len};
        if (joinable && !ranges.empty()) {
            // Only the ends move, so the short equal run between the two changes becomes part of
            // the span on both sides.
            ranges.back().old_end = r.old_end;
            ranges.back().new_end = r.new_end;
        } else {
            ranges.push_back(r);
        }
        joinable = true;
    }
    SpanPair out;
    for (const auto& r : ranges) {
        add_span(out.old_spans, old_table, r.old_start, r.old_end);
        add_span(out.new_spans, new_table, r.new_start, r.new_end);
    }
    return out;
}

// Pairs by position within a run: three removed lines followed by two added ones give two pairs,
// and the third removed line keeps its spans as they were. Added lines with no removed line just
// before them are passed over.
void pair_changed_lines(std::vector<DiffLine>& lines) {
    std::size_t i = 0;
    while (i < lines.size()) {
        std::size_t j = 0;
        while (i + j < lines.size() && lines[i + j].kind == LineKind::removed) ++j;
        if (j == 0) {
            ++i;
            continue;
        }
        std::size_t k = 0;
        while (i + j + k < lines.size() && lines[i + j + k].kind == LineKind::added) ++k;
        for (std::size_t t = 0; t < std::min(j, k); ++t) {
            if (auto spans = intra_line_spans(lines[i + t].text, lines[i + j + t].text)) {
                lines[i + t].spans = std::move(spans->old_spans);
                lines[i + j + t].spans = std::move(spans->new_spans);
            }
        }
        i += j + k;
    }
}

}  // namespace git_core::diff

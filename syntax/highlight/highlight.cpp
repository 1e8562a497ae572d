/*
 * Colours a text by choosing a syntax, parsing line by line and cutting each line where the parser
 * changes the scope stack. The class of a piece comes from the whole stack at that point. Parser
 * state and stack carry over from one line to the next, so lines must be handled in order from the
 * first. Cancelling gives no result, while running out of time or a failed parse gives the lines
 * finished so far, marked incomplete.
 */
#include "syntax/highlight/highlight.hpp"

#include "syntax/highlight/search_reuse.hpp"
#include "syntax/highlight/syntax_set.hpp"
#include "syntax/highlight/tokenizer.hpp"
#include "text/utf8.hpp"

namespace syntax::highlight {

namespace {

// The Alphabetic property, close enough for operator text: ASCII letters, and
// beyond ASCII everything but the punctuation, symbol and arrow blocks.
bool is_alphabetic(char32_t c) {
    // Setting bit 0x20 folds upper case to lower. Signs next to the letters stay out: '[' becomes
    // '{', which lies past 'z'.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF)
        return c == 0x2071 || c == 0x207F || (c >= 0x2090 && c <= 0x209C) || (c >= 0x2160 && c <= 0x2188);
    if (c >= 0x3000 && c <= 0x303F) return c == 0x3005 || c == 0x3006 || c == 0x3007;
    if (c >= 0xFE30 && c <= 0xFE6F) return false;
    if (c >= 0xFF00 && c <= 0xFF20) return false;
    return true;
}

// Bytes that do not decode are stepped over and do not count as letters.
bool holds_letter(std::string_view span) {
    for (std::size_t i = 0; i < span.size();) {
        const text::Decoded d = text::decode_utf8(span, i);
        if (d.valid && is_alphabetic(d.code_point)) return true;
        i += d.length;
    }
    return false;
}

// Builds one line's tokens from the parse's scope operations.
class LineCutter {
public:
    // The stack belongs to the caller and is left as the line's last operation made it, ready for
    // the next line. Operations are expected in order of offset.
    void cut(std::string_view line, const std::vector<ScopeOp>& ops, std::vector<ScopeId>& stack, ScopeMemo& memo,
             std::vector<HighlightToken>& out) {
        out.clear();
        std::size_t content_end = line.size();
        while (content_end > 0 && (line[content_end - 1] == '\n' || line[content_end - 1] == '\r')) --content_end;
        Classification current = classify_scope(memo, stack);
        std::size_t pos = 0;
        for (const ScopeOp& op : ops) {
            // Operations on the line ending are pulled back to the end of the content: in "a\n" an
            // offset of 2 becomes 1. They still change the stack but give no token there.
            const std::size_t at = std::min<std::size_t>(op.offset, content_end);
            if (at > pos) {
                emit(line, pos, at, current, out);
                pos = at;
            }
            if (op.kind == ScopeOp::Kind::push) {
                stack.push_back(op.value);
            } else {
                // Popping more scopes than there are empties the stack instead of wrapping the
                // size around.
                stack.resize(stack.size() - std::min<std::size_t>(op.value, stack.size()));
            }
            current = classify_scope(memo, stack);
        }
        if (content_end > pos) emit(line, pos, content_end, current, out);
    }

private:
    static void emit(std::string_view line, std::size_t from, std::size_t to, Classification c,
                     std::vector<HighlightToken>& out) {
        TokenClass cls = c.token_class;
        // Operators written as words keep the keyword class, while signs such as += become
        // punctuation.
        if (c.operator_mark && cls == TokenClass::keyword)
            cls = holds_letter(line.substr(from, to - from)) ? TokenClass::keyword : TokenClass::punctuation;
        // Plain text gets no token, so a gap between tokens means plain.
        if (cls == TokenClass::plain) return;
        // Touching pieces of one class are joined: 0 to 3 and 3 to 5 become 0 to 5. A plain gap
        // keeps them apart.
        if (!out.empty() && out.back().token_class == cls && out.back().end == from) {
            out.back().end = static_cast<std::uint32_t>(to);
            return;
        }
        out.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to), cls});
    }
};

}  // namespace

std::optional<HighlightResult> highlight_lines(std::string_view syntax, const RuleSet& rules, std::string_view text,
                                               const std::atomic<bool>& cancel, const Clock& clock, SearchReuse reuse) {
    HighlightResult result;
    result.syntax = std::string(syntax);
    // Stays false through each early return and is set only after the last line.
    result.complete = false;
    ParseState state(rules, reuse);
    std::vector<ScopeOp> ops;
    std::vector<ScopeId> stack;
    std::vector<HighlightToken> tokens;
    ScopeMemo memo;
    LineCutter cutter;
    const auto started = clock();
    std::size_t i = 0;
    for (std::size_t at = 0; at < text.size(); ++i) {
        if (i % kCheckpointLines == 0) {
            if (cancel.load()) return std::nullopt;
            if (i != 0 && clock() - started > kTimeBudget) return result;
        }
        const std::size_t newline = text.find('\n', at);
        // The line keeps its newline for the parser. "a\nb" gives "a\n" and "b", and a final
        // newline adds no empty line after it.
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view line = text.substr(at, next - at);
        if (!state.parse_line(line, ops)) return result;
        cutter.cut(line, ops, stack, memo, tokens);
        // Copied from the reused buffer by range, so the stored vector is sized to its tokens.
        result.lines.emplace_back(tokens.begin(), tokens.end());
        at = next;
    }
    result.complete = true;
    return result;
}

std::optional<HighlightResult> highlight_lines(std::string_view syntax, const RuleSet& rules, std::string_view text,
                                               const std::atomic<bool>& cancel, const Clock& clock) {
    return highlight_lines(syntax, rules, text, cancel, clock, SearchReuse::reuse);
}

std::optional<HighlightResult> highlight(std::string_view path, std::string_view text, const std::atomic<bool>& cancel,
                                         const Clock& clock) {
    return highlight(path, text, cancel, clock, SearchReuse::reuse);
}

std::optional<HighlightResult> highlight(std::string_view path, std::string_view text,
                                         const std::atomic<bool>& cancel) {
    return highlight(path, text, cancel, [] { return std::chrono::steady_clock::now(); });
}

std::optional<HighlightResult> highlight(std::string_view path, std::string_view text, const std::atomic<bool>& cancel,
                                         const Clock& clock, SearchReuse reuse) {
    // Text that is refused or has no rules comes back with no syntax name and no lines, yet counts
    // as complete; only a run cut short is incomplete.
    if (!within_limits(text)) return HighlightResult{};
    const SyntaxSet& set = SyntaxSet::get();
    const Definition* definition = choose_syntax(set, path, text);
    if (!definition || definition->name == "Plain Text") return HighlightResult{};
    const RuleSet* rules = SyntaxSet::rules(*definition);
    if (!rules) return HighlightResult{};
    return highlight_lines(definition->name, *rules, text, cancel, clock, reuse);
}

}  // namespace syntax::highlight

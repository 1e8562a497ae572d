/*
 * Writes a highlighted file as JSON text in one pass, appending to a single string instead of
 * building a JSON tree first. The outer array gets one entry per line of the record, so a line can
 * be found by its position even when the ranges leave its token list empty.
 */
#include "app/commands/highlight_json.hpp"

#include "text/json_text.hpp"

#include <algorithm>

namespace app::commands {

namespace hl = syntax::highlight;

std::string highlight_json(const hl::HighlightResult& r, const std::optional<std::vector<LineRange>>& ranges) {
    std::string out = "{";
    text::json_text::key(out, "syntax");
    text::json_text::optional_string(out, r.syntax);
    out += ',';
    text::json_text::key(out, "lines");
    out += '[';
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        if (i) out += ',';
        const auto n = static_cast<std::uint64_t>(i) + 1;
        // Ranges count from 1 and the index from 0: for the range 3 to 4, indexes 2 and 3 give n =
        // 3 and 4 and are written in full. Absent ranges select every line, while a list that is
        // present but empty selects none.
        const bool wanted = !ranges || std::ranges::any_of(
                                           *ranges, [n](const LineRange& lr) { return lr.start <= n && n <= lr.end; });
        out += '[';
        if (wanted) {
            bool first = true;
            for (const hl::HighlightToken& t : r.lines[i]) {
                if (!first) out += ',';
                first = false;
                out += '{';
                text::json_text::key(out, "start");
                text::json_text::unsigned_number(out, t.start);
                out += ',';
                text::json_text::key(out, "end");
                text::json_text::unsigned_number(out, t.end);
                out += ',';
                text::json_text::key(out, "class");
                text::json_text::string(out, hl::token_class_name(t.token_class));
                out += '}';
            }
        }
        out += ']';
    }
    out += "],";
    text::json_text::key(out, "complete");
    text::json_text::boolean(out, r.complete);
    out += '}';
    return out;
}

}  // namespace app::commands

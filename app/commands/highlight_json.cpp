#include "app/commands/highlight_json.hpp"

#include "text/json_text.hpp"

#include <algorithm>

namespace app::commands {

namespace hl = syntax::highlight;

std::string highlight_json(const hl::HighlightResult& r, const std::optional<std::vector<LineRange>>& ranges) {
    namespace j = text::json_text;
    std::string out = "{";
    j::key(out, "syntax");
    j::optional_string(out, r.syntax);
    out += ',';
    j::key(out, "lines");
    out += '[';
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        if (i) out += ',';
        const auto n = static_cast<std::uint64_t>(i) + 1;
        const bool wanted = !ranges || std::ranges::any_of(
                                           *ranges, [n](const LineRange& lr) { return lr.start <= n && n <= lr.end; });
        out += '[';
        if (wanted) {
            bool first = true;
            for (const hl::HighlightToken& t : r.lines[i]) {
                if (!first) out += ',';
                first = false;
                out += '{';
                j::key(out, "start");
                j::unsigned_number(out, t.start);
                out += ',';
                j::key(out, "end");
                j::unsigned_number(out, t.end);
                out += ',';
                j::key(out, "class");
                j::string(out, hl::token_class_name(t.token_class));
                out += '}';
            }
        }
        out += ']';
    }
    out += "],";
    j::key(out, "complete");
    j::boolean(out, r.complete);
    out += '}';
    return out;
}

}  // namespace app::commands

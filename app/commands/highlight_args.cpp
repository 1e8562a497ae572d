/*
 * Reads the line ranges a page sends with a highlight request, accepting each range as an object
 * or a pair.
 */
#include "app/commands/highlight_args.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

// {"start": n, "end": m} (other keys ignored) or [n, m].
Read<LineRange> read_line_range(const nlohmann::json& v) {
    if (v.is_array()) {
        // The length is checked before indexing, as reading past the end of a constant JSON array
        // is undefined. [3, 7] gives start 3 and end 7.
        if (v.size() != 2)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct LineRange with 2 elements", v.size()));
        auto start = read::u32(v[0]);
        if (!start) return std::unexpected(start.error());
        auto end = read::u32(v[1]);
        if (!end) return std::unexpected(end.error());
        return LineRange{*start, *end};
    }
    read::Record record(v, "LineRange");
    // Anything that is neither array nor object ends here, before a field is looked up.
    if (auto e = record.not_an_object()) return std::unexpected(*e);
    auto start = record.field<std::uint32_t>("start", read::u32);
    if (!start) return std::unexpected(start.error());
    auto end = record.field<std::uint32_t>("end", read::u32);
    if (!end) return std::unexpected(end.error());
    return LineRange{*start, *end};
}

}  // namespace

Read<std::vector<LineRange>> read_ranges(const nlohmann::json& v) { return read::list<LineRange>(v, read_line_range); }

}  // namespace app::commands

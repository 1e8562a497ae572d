/*
 * Names a symbol kind by using its enumerator as an index, so the table must keep the enum's
 * order: struct_ is 3 and gives "struct".
 */
#include "syntax/outline/symbol.hpp"

#include <array>

namespace syntax::outline {

std::string_view kind_name(SymbolKind kind) {
    static constexpr std::array<std::string_view, 12> names{
        "function", "method", "class",  "struct", "enum",     "interface",
        "trait",    "type",   "module", "impl",   "property", "constructor",
    };
    return names[static_cast<std::size_t>(kind)];
}

}  // namespace syntax::outline

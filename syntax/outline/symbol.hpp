// One entry of a file's symbol outline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace syntax::outline {

// The wire values are the names of kind_name(); the order is fixed.
enum class SymbolKind : std::uint8_t {
    function,
    method,
    class_,
    struct_,
    enum_,
    interface,
    trait,
    type,
    module,
    impl,
    property,
    constructor,
};

std::string_view kind_name(SymbolKind kind);

struct Symbol {
    SymbolKind kind;
    std::string name;          // never empty
    std::uint32_t start_line;  // from 1: the line of the declaration's first character
    std::uint32_t end_line;    // from 1: the line on which the declaration ends

    bool operator==(const Symbol&) const = default;
};

}  // namespace syntax::outline

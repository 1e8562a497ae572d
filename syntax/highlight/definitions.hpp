// Our table of syntax definitions: the name each carries in answers, the
// packed grammar that colours it, the file extensions and whole file names it
// claims, and the pattern its first line may match. The grammars themselves
// carry no such data for the main languages.
#pragma once

#include <span>
#include <string_view>

namespace syntax::highlight {

struct DefinitionEntry {
    std::string_view name;
    std::string_view scope;  // empty: no grammar (plain text)
    std::span<const std::string_view> extensions;
    std::string_view first_line;  // an Oniguruma pattern, or empty
};

// In the set's order: for a file claimed twice, the later entry wins.
std::span<const DefinitionEntry> definition_table();

}  // namespace syntax::highlight

// The process-wide set of syntax definitions: loaded once (by the warm-up or
// the first highlight, whichever comes first), then read without locks.
#pragma once

#include "syntax/highlight/regex.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace syntax::highlight {

class RuleSet;

struct Definition {
    std::string_view name;
    std::string_view scope;
    std::span<const std::string_view> extensions;
    const Regex* first_line = nullptr;
};

class SyntaxSet {
public:
    // The loaded set; the first caller loads it while later ones wait.
    static const SyntaxSet& get();
    // How many times the set was loaded in this process (at most 1).
    static int load_count();

    const std::vector<Definition>& definitions() const { return definitions_; }
    // Each goes from the last definition to the first, so a later one wins.
    const Definition* by_name(std::string_view name) const;
    const Definition* by_extension(std::string_view extension) const;  // ASCII case ignored
    const Definition* by_first_line(std::string_view line) const;
    // The rules of a definition; null for one without a grammar.
    static RuleSet* rules(const Definition& definition);

private:
    SyntaxSet();
    std::vector<Definition> definitions_;
};

// The definition for a file by its path and text, or null.
const Definition* choose_syntax(const SyntaxSet& set, std::string_view path, std::string_view text);

// Loads the set and completes the rules of the definitions most files use,
// off the first request's path.
void warm_up();

}  // namespace syntax::highlight

/*
 * Maps a file path to a grammar, and a grammar to the tree-sitter language object that parses it.
 * The first step cuts the extension from the last path component, lower-cases it and looks it up
 * in a small table; the second is a plain switch. Neither keeps any state between calls.
 */
#include "syntax/outline/grammar.hpp"

#include <algorithm>
#include <string>
#include <utility>

extern "C" {
// C linkage keeps these names unmangled, so that they link against the generated parsers, which
// are C code.
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_c_sharp();
}

namespace syntax::outline {

namespace {

// Keys are lower-case and have no dot, because the lookup compares them exactly with a lower-cased
// extension.
constexpr std::pair<std::string_view, Grammar> kExtensions[] = {
    {"ts", Grammar::typescript},  {"mts", Grammar::typescript}, {"cts", Grammar::typescript},
    {"tsx", Grammar::tsx},        {"js", Grammar::javascript},  {"mjs", Grammar::javascript},
    {"cjs", Grammar::javascript}, {"jsx", Grammar::javascript}, {"py", Grammar::python},
    {"pyi", Grammar::python},     {"rs", Grammar::rust},        {"go", Grammar::go},
    {"java", Grammar::java},      {"cs", Grammar::csharp},
};

}  // namespace

std::optional<Grammar> grammar_for_path(std::string_view path) {
    // Cutting at the slash first keeps a dot in a directory name out of the search: "v1.go/README"
    // has no extension.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // The last dot counts, so "a.d.ts" gives "ts"; a name that begins with its dot, such as ".py",
    // still gives "py".
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const auto& [known, grammar] : kExtensions) {
        if (known == extension) return grammar;
    }
    return std::nullopt;
}

const TSLanguage* language(Grammar grammar) {
    switch (grammar) {
        case Grammar::typescript: return tree_sitter_typescript();
        case Grammar::tsx: return tree_sitter_tsx();
        case Grammar::javascript: return tree_sitter_javascript();
        case Grammar::python: return tree_sitter_python();
        case Grammar::rust: return tree_sitter_rust();
        case Grammar::go: return tree_sitter_go();
        case Grammar::java: return tree_sitter_java();
        case Grammar::csharp: return tree_sitter_c_sharp();
    }
    return nullptr;
}

}  // namespace syntax::outline

// Which tree-sitter grammar outlines a file, chosen by its extension.
#pragma once

#include <optional>
#include <string_view>

struct TSLanguage;

namespace syntax::outline {

enum class Grammar { typescript, tsx, javascript, python, rust, go, java, csharp };

// By the extension of the path's last component (after its last "."),
// compared after ASCII lower-casing; none for other extensions, for a name
// without a "." and for one ending in ".".
std::optional<Grammar> grammar_for_path(std::string_view path);

const TSLanguage* language(Grammar grammar);

}  // namespace syntax::outline

// The symbol outline of a text: parsed with the tree-sitter grammar of its
// file and walked once in document order, containers before what they hold.
#pragma once

#include "syntax/outline/grammar.hpp"
#include "syntax/outline/symbol.hpp"

#include <atomic>
#include <expected>
#include <string_view>
#include <vector>

namespace syntax::outline {

// The cancel flag was seen set; no partial outline is given.
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};

using Outline = std::expected<std::vector<Symbol>, Cancelled>;

// The outline of `text` as the file `path` (its grammar comes from the path).
// A file without a grammar, or a text over the limits, has an empty outline.
// The flag is read by the parser's progress callback and every 500 nodes of
// the walk.
Outline outline_file(std::string_view path, std::string_view text, const std::atomic<bool>& cancel);

// The same with the grammar given.
Outline outline_text(Grammar grammar, std::string_view text, const std::atomic<bool>& cancel);

}  // namespace syntax::outline

// Which syntax-tree nodes of a grammar are symbols, resolved once per grammar
// to the grammar's numeric symbol and field ids so the walk compares integers.
#pragma once

#include "syntax/outline/grammar.hpp"
#include "syntax/outline/symbol.hpp"

#include <tree_sitter/api.h>

#include <optional>
#include <vector>

namespace syntax::outline {

// How a symbol node is named.
enum class Naming : std::uint8_t {
    by_name,     // the "name" child
    declarator,  // a variable_declarator: its "value" child decides the kind
    rust_impl,   // the "type" child, with "{trait} for " before it when there is a trait
};

struct NodeRule {
    SymbolKind kind;
    Naming naming;
};

struct NodeRules {
    std::vector<std::optional<NodeRule>> by_symbol;           // indexed by TSSymbol
    std::vector<std::optional<SymbolKind>> declarator_value;  // indexed by TSSymbol
    TSFieldId name = 0, value = 0, type = 0, trait = 0;       // 0: the grammar has no such field

    const std::optional<NodeRule>& rule(TSSymbol symbol) const;
    std::optional<SymbolKind> value_kind(TSSymbol symbol) const;
};

// Built on first use and kept for the process; safe to call from any thread.
const NodeRules& node_rules(Grammar grammar);

}  // namespace syntax::outline

/*
 * Turns per-language tables of node names into vectors indexed by a grammar's numeric symbol ids.
 * The tables say which syntax-tree nodes are symbols, of what kind and how they get their names.
 * Building compares strings once for each id of a grammar; after that a lookup is a bounds check
 * and an index. The results for all grammars sit in one static array that callers share by
 * reference.
 */
#include "syntax/outline/node_rules.hpp"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace syntax::outline {

namespace {

// Most nodes are named by their "name" child, so a row gives a naming only when it differs.
struct Row {
    std::string_view node;
    SymbolKind kind;
    Naming naming = Naming::by_name;
};

using K = SymbolKind;

// TypeScript, TSX and JavaScript share one table; a grammar simply has no
// node of the kinds it lacks.
constexpr Row kScript[] = {
    {"function_declaration", K::function},
    {"generator_function_declaration", K::function},
    {"method_definition", K::method},
    {"method_signature", K::method},
    {"abstract_method_signature", K::method},
    {"class_declaration", K::class_},
    {"abstract_class_declaration", K::class_},
    {"enum_declaration", K::enum_},
    {"interface_declaration", K::interface},
    {"type_alias_declaration", K::type},
    {"module", K::module},
    {"internal_module", K::module},
    {"variable_declarator", K::function, Naming::declarator},
};
// A method is a function_definition inside a class, so it is listed as a function too.
constexpr Row kPython[] = {
    {"function_definition", K::function},
    {"class_definition", K::class_},
};
// Structs and unions share one kind. An impl block has no name of its own, hence its separate
// naming.
constexpr Row kRust[] = {
    {"function_item", K::function},    {"function_signature_item", K::function},
    {"macro_definition", K::function}, {"struct_item", K::struct_},
    {"union_item", K::struct_},        {"enum_item", K::enum_},
    {"trait_item", K::trait},          {"type_item", K::type},
    {"mod_item", K::module},           {"impl_item", K::impl, Naming::rust_impl},
};
// The rule sits on type_spec, not on the declaration around it, so a grouped "type ( A int; B
// string )" gives two symbols.
constexpr Row kGo[] = {
    {"function_declaration", K::function},
    {"method_declaration", K::method},
    {"type_spec", K::type},
};
// Records are listed as structs and annotation types as interfaces.
constexpr Row kJava[] = {
    {"method_declaration", K::method},           {"class_declaration", K::class_},
    {"record_declaration", K::struct_},          {"enum_declaration", K::enum_},
    {"interface_declaration", K::interface},     {"annotation_type_declaration", K::interface},
    {"constructor_declaration", K::constructor},
};
// Local functions count as methods, and both forms of namespace as modules.
constexpr Row kCSharp[] = {
    {"method_declaration", K::method},
    {"local_function_statement", K::method},
    {"class_declaration", K::class_},
    {"struct_declaration", K::struct_},
    {"record_declaration", K::struct_},
    {"enum_declaration", K::enum_},
    {"interface_declaration", K::interface},
    {"namespace_declaration", K::module},
    {"file_scoped_namespace_declaration", K::module},
    {"property_declaration", K::property},
    {"constructor_declaration", K::constructor},
};

// The kinds of a variable_declarator's value that make it a symbol.
constexpr std::pair<std::string_view, SymbolKind> kDeclaratorValues[] = {
    {"class", K::class_},
    {"function", K::function},
    {"arrow_function", K::function},
    {"generator_function", K::function},
    {"function_expression", K::function},
};

// The span points into the constant tables, so nothing is copied and it stays valid for the whole
// run.
std::span<const Row> rows(Grammar grammar) {
    switch (grammar) {
        case Grammar::typescript:
        case Grammar::tsx:
        case Grammar::javascript: return kScript;
        case Grammar::python: return kPython;
        case Grammar::rust: return kRust;
        case Grammar::go: return kGo;
        case Grammar::java: return kJava;
        case Grammar::csharp: return kCSharp;
    }
    return {};
}

// Gives 0 when the grammar has no field of that name.
TSFieldId field(const TSLanguage* language, std::string_view name) {
    return ts_language_field_id_for_name(language, name.data(), static_cast<uint32_t>(name.size()));
}

// Kinds are compared by name, so every symbol id that a grammar gives one
// name (a node and its aliases) gets the same rule.
NodeRules build(Grammar grammar) {
    // The qualifier is needed: the variable being declared already hides the function of the same
    // name in its own initializer.
    const TSLanguage* language = outline::language(grammar);
    NodeRules rules;
    const auto count = ts_language_symbol_count(language);
    rules.by_symbol.resize(count);
    rules.declarator_value.resize(count);
    for (TSSymbol symbol = 0; symbol < count; ++symbol) {
        const char* name = ts_language_symbol_name(language, symbol);
        // An id without a name keeps both of its entries empty, so its nodes are never symbols.
        if (name == nullptr) continue;
        const std::string_view kind(name);
        for (const auto& row : rows(grammar)) {
            if (row.node == kind) rules.by_symbol[symbol] = NodeRule{row.kind, row.naming};
        }
        // This fills the vector for every grammar, but it matters just where a rule uses
        // Naming::declarator, which is in the script table.
        for (const auto& [value, symbol_kind] : kDeclaratorValues) {
            if (value == kind) rules.declarator_value[symbol] = symbol_kind;
        }
    }
    rules.name = field(language, "name");
    rules.value = field(language, "value");
    rules.type = field(language, "type");
    rules.trait = field(language, "trait");
    return rules;
}

}  // namespace

// Returning a reference requires an object that outlives the call for ids out of range. Such ids
// do occur: tree-sitter gives ERROR nodes the id 65535, which lies past the end of the vector.
const std::optional<NodeRule>& NodeRules::rule(TSSymbol symbol) const {
    static const std::optional<NodeRule> none;
    return symbol < by_symbol.size() ? by_symbol[symbol] : none;
}

std::optional<SymbolKind> NodeRules::value_kind(TSSymbol symbol) const {
    return symbol < declarator_value.size() ? declarator_value[symbol] : std::nullopt;
}

// The first call builds the rules of all eight grammars, not just the one asked for. The entries
// must follow the order of Grammar's enumerators, because the enumerator's number is the index:
// rust is 4 and picks the fifth entry.
const NodeRules& node_rules(Grammar grammar) {
    static const std::array<NodeRules, 8> all{
        build(Grammar::typescript), build(Grammar::tsx), build(Grammar::javascript), build(Grammar::python),
        build(Grammar::rust),       build(Grammar::go),  build(Grammar::java),       build(Grammar::csharp),
    };
    return all[static_cast<std::size_t>(grammar)];
}

}  // namespace syntax::outline

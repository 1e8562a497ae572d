/*
 * Parses a text with tree-sitter and collects its symbols in one walk over the tree. The path
 * picks the grammar, the size limits are checked, the parser reads the text through a callback,
 * and the walk asks the grammar's node rules about each node. One cancel flag is polled in both
 * the parse and the walk; once it is seen set, the symbols found so far are dropped. Other
 * failures to get a tree give an empty outline.
 */
#include "syntax/outline/outline.hpp"

#include "syntax/limits.hpp"
#include "syntax/outline/node_rules.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <tree_sitter/api.h>

#include <memory>
#include <optional>
#include <string>

namespace syntax::outline {

namespace {

// The walk reads the cancel flag before every 500th node (the first included).
constexpr std::size_t kNodesPerCancelCheck = 500;

struct ParserDeleter {
    void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};
// Owns the memory behind the tree cursor. Copying is deleted because two copies would free the
// same memory.
struct Cursor {
    TSTreeCursor cursor;
    explicit Cursor(TSNode root) : cursor(ts_tree_cursor_new(root)) {}
    ~Cursor() { ts_tree_cursor_delete(&cursor); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
};

struct Input {
    std::string_view text;
};

// Hands over everything from `byte` to the end in one piece, without copying: for a text of 10
// bytes, a call at 4 reports 6 bytes. Reporting 0 bytes tells the parser that the input has ended.
const char* read_input(void* payload, uint32_t byte, TSPoint, uint32_t* bytes_read) {
    const auto& text = static_cast<const Input*>(payload)->text;
    if (byte >= text.size()) {
        *bytes_read = 0;
        return "";
    }
    *bytes_read = static_cast<uint32_t>(text.size() - byte);
    return text.data() + byte;
}

// True halts the parse.
bool parse_progress(TSParseState* state) {
    // Relaxed order is enough, since the flag stands alone and no other data is read on the
    // strength of it.
    return static_cast<const std::atomic<bool>*>(state->payload)->load(std::memory_order_relaxed);
}

// The node's text, trimmed; none when it is not valid UTF-8.
std::optional<std::string_view> node_text(TSNode node, std::string_view text) {
    const auto start = ts_node_start_byte(node);
    const auto end = ts_node_end_byte(node);
    // Guards the subtraction and the substr below, which would throw on a start past the end.
    if (start > end || end > text.size()) return std::nullopt;
    const auto bytes = text.substr(start, end - start);
    if (!text::is_valid_utf8(bytes)) return std::nullopt;
    return text::trim(bytes);
}

std::optional<Symbol> symbol_of(TSNode node, const NodeRules& rules, std::string_view text) {
    const auto& rule = rules.rule(ts_node_symbol(node));
    if (!rule) return std::nullopt;
    auto kind = rule->kind;
    // For `const f = () => 1` the value is an arrow_function, so f is a function; for `const n =
    // 1` the value has no kind and the node is skipped.
    if (rule->naming == Naming::declarator) {
        const TSNode value = ts_node_child_by_field_id(node, rules.value);
        if (ts_node_is_null(value)) return std::nullopt;
        const auto value_kind = rules.value_kind(ts_node_symbol(value));
        if (!value_kind) return std::nullopt;
        kind = *value_kind;
    }
    const TSNode name_node = ts_node_child_by_field_id(node,
                                                       rule->naming == Naming::rust_impl ? rules.type : rules.name);
    // This also drops keyword tokens that share a name with a node: the word `module` in
    // TypeScript gets the same rule but has no name child.
    if (ts_node_is_null(name_node)) return std::nullopt;
    const auto name_text = node_text(name_node, text);
    if (!name_text) return std::nullopt;
    std::string name(*name_text);
    if (rule->naming == Naming::rust_impl) {
        // `impl Display for Point` becomes "Display for Point", and `impl Point` just "Point". A
        // trait whose text is not valid UTF-8 is left out, and the type alone names the symbol.
        const TSNode trait = ts_node_child_by_field_id(node, rules.trait);
        if (!ts_node_is_null(trait)) {
            if (const auto trait_text = node_text(trait, text)) name = std::string(*trait_text) + " for " + name;
        }
    }
    // Upholds the rule that a symbol's name is not empty; error recovery can insert a missing name
    // node of zero width.
    if (name.empty()) return std::nullopt;
    return Symbol{kind, std::move(name), ts_node_start_point(node).row + 1, ts_node_end_point(node).row + 1};
}

// Pre-order over the whole tree: a node, its children, then its next sibling.
Outline walk(TSNode root, const NodeRules& rules, std::string_view text, const std::atomic<bool>& cancel) {
    std::vector<Symbol> symbols;
    Cursor cursor(root);
    for (std::size_t visited = 0;; ++visited) {
        // In a tree of 600 nodes the flag is read at the first and the 501st; a flag set after
        // that goes unseen and the full outline is returned.
        if (visited % kNodesPerCancelCheck == 0 && cancel.load(std::memory_order_relaxed)) {
            return std::unexpected(Cancelled{});
        }
        if (auto symbol = symbol_of(ts_tree_cursor_current_node(&cursor.cursor), rules, text)) {
            symbols.push_back(std::move(*symbol));
        }
        if (ts_tree_cursor_goto_first_child(&cursor.cursor)) continue;
        // Without a next sibling the cursor climbs until an ancestor has one. Failing to climb
        // means it is back at the root, and the walk is done.
        while (!ts_tree_cursor_goto_next_sibling(&cursor.cursor)) {
            if (!ts_tree_cursor_goto_parent(&cursor.cursor)) return symbols;
        }
    }
}

// Tells a halted parse from one that gave no tree for another reason, so that a cancelled call is
// not reported as an empty outline.
Outline empty_or_cancelled(const std::atomic<bool>& cancel) {
    if (cancel.load()) return std::unexpected(Cancelled{});
    return std::vector<Symbol>{};
}

}  // namespace

Outline outline_text(Grammar grammar, std::string_view text, const std::atomic<bool>& cancel) {
    // Comes before the flag is read, so a text over the limits gives an empty outline even when
    // cancelled. It also keeps byte offsets well inside the 32 bits that tree-sitter uses.
    if (!syntax::within_limits(text)) return std::vector<Symbol>{};
    const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), language(grammar))) return empty_or_cancelled(cancel);

    Input input{text};
    const TSInput source{&input, read_input, TSInputEncodingUTF8, nullptr};
    // The payload is a plain void pointer, so const has to be cast away; parse_progress puts it
    // back and just reads the flag.
    const TSParseOptions options{const_cast<std::atomic<bool>*>(&cancel), parse_progress};
    // The null argument is the old tree: each parse starts from scratch. `input` and `cancel` are
    // used by address, so they must live until this call returns.
    const std::unique_ptr<TSTree, TreeDeleter> tree(
        ts_parser_parse_with_options(parser.get(), nullptr, source, options));
    if (!tree) return empty_or_cancelled(cancel);
    return walk(ts_tree_root_node(tree.get()), node_rules(grammar), text, cancel);
}

Outline outline_file(std::string_view path, std::string_view text, const std::atomic<bool>& cancel) {
    const auto grammar = grammar_for_path(path);
    if (!grammar) return std::vector<Symbol>{};
    return outline_text(*grammar, text, cancel);
}

}  // namespace syntax::outline

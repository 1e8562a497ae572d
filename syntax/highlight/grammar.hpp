// TextMate grammars turned into rules. Rules are made lazily: a rule's
// pattern list (its includes resolved and flattened) is built the first time
// a parse scans inside that rule, under the rule set's lock, and read without
// locks afterwards.
#pragma once

#include "syntax/highlight/regex.hpp"
#include "syntax/highlight/scopes.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace syntax::highlight {

struct Rule;
class RuleSet;

struct Capture {
    std::vector<ScopeId> name;
    const Rule* patterns = nullptr;  // a list rule when the capture has its own patterns
};

struct Rule {
    enum class Kind : std::uint8_t { match, begin_end, begin_while, list };
    Kind kind = Kind::list;
    std::vector<ScopeId> name;          // "name": its space-separated scopes
    std::vector<ScopeId> content_name;  // "contentName"
    const Regex* match = nullptr;       // match or begin
    const Regex* end = nullptr;         // end or while, when it needs no back-references
    std::string end_source;             // end or while as written
    bool end_has_backrefs = false;
    bool apply_end_pattern_last = false;
    std::vector<Capture> captures;        // match
    std::vector<Capture> begin_captures;  // begin/end and begin/while
    std::vector<Capture> end_captures;    // end or while

    // Leaf rules (match, begin/end, begin/while) this rule scans for, in order.
    const std::vector<const Rule*>& patterns() const;

private:
    friend class RuleSet;
    RuleSet* set_ = nullptr;
    const void* patterns_json_ = nullptr;  // the JSON array of "patterns", or null
    const void* context_ = nullptr;        // where its includes resolve
    mutable std::atomic<const std::vector<const Rule*>*> resolved_{nullptr};
};

// The rules of one top-level grammar (the "base" of $base) and of the other
// grammars it includes. One per top-level scope for the life of the process.
class RuleSet {
public:
    // Null when no packed grammar has that scope.
    static RuleSet* for_scope(std::string_view scope);
    const Rule& root() const { return *root_; }
    // Resolves the pattern lists reachable from the root within the base
    // grammar, `levels` rules deep, so that parsing meets less compile work.
    void complete(int levels) const;

    RuleSet(const RuleSet&) = delete;
    RuleSet& operator=(const RuleSet&) = delete;
    ~RuleSet();

    struct Impl;

private:
    friend struct Rule;
    explicit RuleSet(std::unique_ptr<Impl> impl);
    const std::vector<const Rule*>& resolve(const Rule& rule);

    std::unique_ptr<Impl> impl_;
    const Rule* root_ = nullptr;
};

// The scopes of every known grammar in byte order (the set checks its table against them).
std::vector<std::string> packed_scopes();
// Adds a grammar under a scope no grammar has yet (false otherwise); used by
// tests to exercise the engine on grammars of their own.
bool add_grammar(std::string scope, std::string json);

// Escapes regex syntax in a captured text put into an end or while pattern.
std::string escape_for_pattern(std::string_view text);
// Fills \1..\99 in an end or while pattern from the begin match's groups.
std::string fill_backrefs(std::string_view pattern, std::string_view line, const re_registers* begin_match);

}  // namespace syntax::highlight

/*
 * Turns TextMate grammar JSON from a packed blob into the rules a parser scans for. A process-wide
 * store cuts the pack into one body per scope and parses a body when it is first asked for. A rule
 * set makes rules from JSON nodes, keyed by node address, and flattens a rule's includes into one
 * list of leaf rules when that list is first wanted. Rules, contexts and lists hold pointers to
 * each other and into the parsed JSON, so none may move while a set lives. Locks nest in one
 * direction: the table of sets, then one set, then the store.
 */
#include "syntax/highlight/grammar.hpp"

#include "syntax/highlight/embedded_pack.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace syntax::highlight {

using Json = nlohmann::json;

namespace {

// The pack's directory, read once; each grammar's JSON parsed on first use.
class GrammarStore {
public:
    static GrammarStore& instance() {
        static auto* store = new GrammarStore();  // never freed: the warm-up thread may outlive main
        return *store;
    }

    // Null means an unknown scope only. A body that does not parse to an object is cached as an
    // empty object, so it yields no rules and is not parsed again. The pointer stays good because
    // parsed_ owns each document through a unique_ptr and drops none.
    const Json* grammar(std::string_view scope) {
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(scope);
        if (it == bodies_.end()) return nullptr;
        auto parsed = parsed_.find(it->first);
        if (parsed != parsed_.end()) return parsed->second.get();
        auto json = std::make_unique<Json>(Json::parse(it->second, nullptr, false));
        if (json->is_discarded() || !json->is_object()) json = std::make_unique<Json>(Json::object());
        return parsed_.emplace(it->first, std::move(json)).first->second.get();
    }

    bool add(std::string scope, std::string json) {
        std::lock_guard lock(mutex_);
        if (bodies_.contains(scope)) return false;
        // The map holds only a view, so the text must sit in owned_ first. A deque keeps its
        // elements in place when it grows at the end, which a vector of strings would not.
        bodies_.emplace(std::move(scope), owned_.emplace_back(std::move(json)));
        return true;
    }

    std::vector<std::string> scopes() const {
        std::vector<std::string> out;
        for (const auto& [scope, body] : bodies_) out.push_back(scope);
        return out;
    }

private:
    // The pack is one line of JSON, a newline, then the bodies back to back. Each entry of
    // "scopes" is an array of scope, offset and length, with offsets counted from the byte after
    // the newline. Without a newline or a usable header the store starts empty.
    GrammarStore() {
        const std::string_view pack = embedded_grammar_pack();
        const std::size_t newline = pack.find('\n');
        if (newline == std::string_view::npos) return;
        const Json header = Json::parse(pack.substr(0, newline), nullptr, false);
        if (header.is_discarded() || !header.contains("scopes")) return;
        const std::string_view data = pack.substr(newline + 1);
        for (const Json& entry : header["scopes"]) {
            const auto offset = entry[1].get<std::size_t>();
            const auto length = entry[2].get<std::size_t>();
            if (offset + length > data.size()) continue;
            bodies_.emplace(entry[0].get<std::string>(), data.substr(offset, length));
        }
    }

    std::mutex mutex_;
    std::deque<std::string> owned_;  // grammars added at run time
    std::map<std::string, std::string_view, std::less<>> bodies_;
    std::map<std::string, std::unique_ptr<Json>, std::less<>> parsed_;
};

// Where includes resolve: the grammar of the rule ($self), the repositories
// visible to it (a rule's own "repository" first, then outwards).
struct Context {
    const Json* grammar = nullptr;
    const Json* repository = nullptr;
    const Context* outer = nullptr;
};

const Json* member(const Json& node, const char* key) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

std::string text_member(const Json& node, const char* key) {
    const Json* v = member(node, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The packed grammars name inline code "markup.inline.raw"; the classes are
// keyed on the other common spelling, "markup.raw.inline".
std::string normal_scope_name(std::string_view name) {
    static constexpr std::string_view kInlineRaw = "markup.inline.raw";
    if (!name.starts_with(kInlineRaw)) return std::string(name);
    return "markup.raw.inline" + std::string(name.substr(kInlineRaw.size()));
}

// Splits at runs of spaces and keeps the order: "a.b  c.d" gives two scopes. A missing or
// non-string member gives an empty list.
std::vector<ScopeId> scope_list(const Json& node, const char* key) {
    std::vector<ScopeId> out;
    const std::string names = text_member(node, key);
    std::size_t i = 0;
    while (i < names.size()) {
        while (i < names.size() && names[i] == ' ') ++i;
        std::size_t j = i;
        while (j < names.size() && names[j] != ' ') ++j;
        if (j > i) out.push_back(intern_scope(normal_scope_name(std::string_view(names).substr(i, j - i))));
        i = j;
    }
    return out;
}

bool holds_backrefs(std::string_view pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '\\') continue;
        if (pattern[i + 1] >= '0' && pattern[i + 1] <= '9') return true;
        // Steps over the escaped character, so an escaped backslash followed by 1 is not taken for
        // a back-reference. fill_backrefs pairs backslashes the same way, and the two must agree.
        ++i;
    }
    return false;
}

}  // namespace

// The mutex guards the tables below, and the member functions expect the caller to hold it. The
// containers are deques because pointers to their elements are handed out and kept.
struct RuleSet::Impl {
    std::mutex mutex;
    const Json* base = nullptr;
    std::deque<Rule> rules;
    // One rule per JSON node, however many includes lead to it. The context of the first visit is
    // the one the rule keeps.
    std::unordered_map<const Json*, Rule*> by_node;
    std::deque<Context> contexts;
    std::unordered_map<const Json*, const Context*> grammar_contexts;
    std::deque<std::vector<const Rule*>> lists;

    const Context* grammar_context(const Json* grammar) {
        auto it = grammar_contexts.find(grammar);
        if (it != grammar_contexts.end()) return it->second;
        const Context* c = &contexts.emplace_back(Context{grammar, member(*grammar, "repository"), nullptr});
        grammar_contexts.emplace(grammar, c);
        return c;
    }

    // A node without a repository of its own shares the context it was reached in. Otherwise the
    // new context links to the old one, so its names shadow the outer ones without hiding the
    // rest.
    const Context* inner_context(const Json& node, const Context* ctx) {
        const Json* repo = member(node, "repository");
        if (!repo || !repo->is_object()) return ctx;
        return &contexts.emplace_back(Context{ctx->grammar, repo, ctx});
    }

    // The result is indexed by group number, with empty entries in the gaps: keys "1" and "3" give
    // four entries, of which 0 and 2 are empty.
    std::vector<Capture> captures(const Json& node, const char* key, const Context* ctx, RuleSet* set) {
        std::vector<Capture> out;
        const Json* caps = member(node, key);
        if (!caps || !caps->is_object()) return out;
        for (const auto& [index, cap] : caps->items()) {
            char* end = nullptr;
            const long n = std::strtol(index.c_str(), &end, 10);
            // Keys that are not whole numbers from 0 to 99 are skipped, which also keeps the
            // vector to 100 entries at most.
            if (end == index.c_str() || *end != '\0' || n < 0 || n > 99) continue;
            if (out.size() <= static_cast<std::size_t>(n)) out.resize(static_cast<std::size_t>(n) + 1);
            Capture& c = out[static_cast<std::size_t>(n)];
            c.name = scope_list(cap, "name");
            if (const Json* pats = member(cap, "patterns"); pats && pats->is_array())
                c.patterns = rule_for(cap, ctx, set);
        }
        return out;
    }

    // The rule of one grammar node (match, begin/end, begin/while, or a bare list).
    Rule* rule_for(const Json& node, const Context* ctx, RuleSet* set) {
        if (auto it = by_node.find(&node); it != by_node.end()) return it->second;
        Rule& r = rules.emplace_back();
        by_node.emplace(&node, &r);
        r.set_ = set;
        r.name = scope_list(node, "name");
        r.content_name = scope_list(node, "contentName");
        // Made before the captures are read, so that patterns inside them also see this rule's own
        // repository.
        const Context* inner = inner_context(node, ctx);
        r.context_ = inner;
        if (const Json* pats = member(node, "patterns"); pats && pats->is_array()) r.patterns_json_ = pats;
        if (const Json* m = member(node, "match"); m && m->is_string()) {
            r.kind = Rule::Kind::match;
            r.match = intern_regex(m->get<std::string>());
            r.captures = captures(node, "captures", inner, set);
            // Nothing is scanned for inside a plain match, so patterns() on it gives an empty
            // list.
            r.patterns_json_ = nullptr;
            return &r;
        }
        const Json* begin = member(node, "begin");
        if (!begin || !begin->is_string()) return &r;  // a list
        const Json* end = member(node, "end");
        const Json* whilst = member(node, "while");
        // When a node has both "while" and "end", "while" wins.
        r.kind = whilst && whilst->is_string() ? Rule::Kind::begin_while : Rule::Kind::begin_end;
        const Json* end_pattern = r.kind == Rule::Kind::begin_while ? whilst : end;
        // With no end pattern given, (?!) stands in: it never matches, so the rule is not closed
        // by a pattern of its own.
        r.end_source = end_pattern && end_pattern->is_string() ? end_pattern->get<std::string>() : std::string("(?!)");
        r.end_has_backrefs = holds_backrefs(r.end_source);
        r.match = intern_regex(begin->get<std::string>());
        // An end with back-references depends on the text that begin matched, so end stays null
        // here and end_source is kept for fill_backrefs. In the other case a null match makes
        // add_node drop the rule.
        if (!r.end_has_backrefs) {
            r.end = intern_regex(r.end_source);
            if (!r.end) r.match = nullptr;  // a rule that could never end is left out
        }
        if (const Json* last = member(node, "applyEndPatternLast"))
            r.apply_end_pattern_last = (last->is_boolean() && last->get<bool>()) ||
                                       (last->is_number_integer() && last->get<long>() != 0);
        // Plain "captures" serves both ends unless the specific key is there. Presence alone
        // decides: an empty "beginCaptures" object still turns the fallback off.
        const bool own_begin = member(node, "beginCaptures") != nullptr;
        const char* end_key = r.kind == Rule::Kind::begin_while ? "whileCaptures" : "endCaptures";
        const bool own_end = member(node, end_key) != nullptr;
        r.begin_captures = captures(node, own_begin ? "beginCaptures" : "captures", inner, set);
        r.end_captures = captures(node, own_end ? end_key : "captures", inner, set);
        return &r;
    }

    // The seen set holds grammars, list nodes and rules together, and lives for one resolution. It
    // stops grammars that include each other from recursing forever and keeps the first position
    // of a repeated rule: root patterns A, $self, B resolve to A, B.
    void add_grammar(const Json* grammar, std::vector<const Rule*>& out, std::unordered_set<const void*>& seen,
                     RuleSet* set) {
        if (!grammar || !seen.insert(grammar).second) return;
        if (const Json* pats = member(*grammar, "patterns"); pats && pats->is_array())
            collect(*pats, grammar_context(grammar), out, seen, set);
    }

    void add_include(const std::string& target, const Context* ctx, std::vector<const Rule*>& out,
                     std::unordered_set<const void*>& seen, RuleSet* set) {
        // $self is the grammar in which the including rule was written, while $base is the
        // top-level grammar of this set, even when the include sits in an embedded grammar.
        if (target == "$self") return add_grammar(ctx->grammar, out, seen, set);
        if (target == "$base") return add_grammar(base, out, seen, set);
        const std::size_t hash = target.find('#');
        if (hash == 0) {
            const std::string key = target.substr(1);
            for (const Context* c = ctx; c; c = c->outer) {
                if (!c->repository) continue;
                // The entry is expanded in the context where it was found, not the one that asked,
                // so its own includes do not see repositories nested further in.
                if (const Json* entry = member(*c->repository, key.c_str())) return add_node(*entry, c, out, seen, set);
            }
            return;
        }
        // For "source.css#rule" hash is 10, so the grammar is "source.css" and the key "rule".
        // With no hash, substr takes the whole target. An unknown scope adds nothing.
        const Json* grammar = GrammarStore::instance().grammar(target.substr(0, hash));
        if (!grammar) return;
        if (hash == std::string::npos) return add_grammar(grammar, out, seen, set);
        const Context* gctx = grammar_context(grammar);
        if (gctx->repository)
            if (const Json* entry = member(*gctx->repository, target.substr(hash + 1).c_str()))
                add_node(*entry, gctx, out, seen, set);
    }

    // Sorts a node into one of three cases, tried in this order: an include is followed, a match
    // or begin becomes a leaf, and a bare list is spliced in place. Leaves are not entered, so
    // their inner patterns wait for their own resolution.
    void add_node(const Json& node, const Context* ctx, std::vector<const Rule*>& out,
                  std::unordered_set<const void*>& seen, RuleSet* set) {
        if (!node.is_object()) return;
        if (const Json* inc = member(node, "include"); inc && inc->is_string())
            return add_include(inc->get<std::string>(), ctx, out, seen, set);
        if (member(node, "match") || member(node, "begin")) {
            const Rule* leaf = rule_for(node, ctx, set);
            // A rule whose regex did not compile has a null match and is left out here, so list
            // members always have one.
            if (leaf->match && seen.insert(leaf).second) out.push_back(leaf);
            return;
        }
        const Json* pats = member(node, "patterns");
        // Each list is entered once per resolution, so two lists that include each other come to
        // an end.
        if (pats && pats->is_array() && seen.insert(&node).second)
            collect(*pats, inner_context(node, ctx), out, seen, set);
    }

    void collect(const Json& patterns, const Context* ctx, std::vector<const Rule*>& out,
                 std::unordered_set<const void*>& seen, RuleSet* set) {
        for (const Json& p : patterns) add_node(p, ctx, out, seen, set);
    }
};

RuleSet::RuleSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl type.
RuleSet::~RuleSet() = default;

RuleSet* RuleSet::for_scope(std::string_view scope) {
    // Never freed: the warm-up thread may outlive main.
    static auto* mutex = new std::mutex;
    static auto* sets_ptr = new std::map<std::string, std::unique_ptr<RuleSet>, std::less<>>;
    auto& sets = *sets_ptr;
    // Held through the whole build, so two threads asking for one scope get the same set instead
    // of each making one.
    std::lock_guard lock(*mutex);
    if (auto it = sets.find(scope); it != sets.end()) return it->second.get();
    const Json* grammar = GrammarStore::instance().grammar(scope);
    // A miss is not remembered, so a grammar added later under this scope will be found.
    if (!grammar) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->base = grammar;
    auto* set = new RuleSet(std::move(impl));
    {
        std::lock_guard set_lock(set->impl_->mutex);
        set->root_ = set->impl_->rule_for(*grammar, set->impl_->grammar_context(grammar), set);
    }
    sets.emplace(std::string(scope), std::unique_ptr<RuleSet>(set));
    return set;
}

const std::vector<const Rule*>& RuleSet::resolve(const Rule& rule) {
    std::lock_guard lock(impl_->mutex);
    // Checked again under the lock: another thread may have built the list while this one waited.
    if (const auto* done = rule.resolved_.load(std::memory_order_acquire)) return *done;
    std::vector<const Rule*>& list = impl_->lists.emplace_back();
    if (rule.patterns_json_) {
        std::unordered_set<const void*> seen;
        impl_->collect(*static_cast<const Json*>(rule.patterns_json_), static_cast<const Context*>(rule.context_), list,
                       seen, this);
    }
    list.shrink_to_fit();
    // Publishes the list only once it is full. The release pairs with the acquire in patterns(),
    // so a lock-free reader sees finished contents, and the list must not change from here on.
    rule.resolved_.store(&list, std::memory_order_release);
    return list;
}

// Must not be called with the set's mutex held: on a first call resolve() takes that mutex, which
// is not recursive.
const std::vector<const Rule*>& Rule::patterns() const {
    if (const auto* done = resolved_.load(std::memory_order_acquire)) return *done;
    return set_->resolve(*this);
}

// Walks breadth first from the root: one level resolves only the root's list, two also those of
// its children and capture rules. The lock is taken per rule, so parsing threads can get in
// between.
void RuleSet::complete(int levels) const {
    const Json* base = impl_->base;
    std::vector<const Rule*> level{root_};
    std::unordered_set<const Rule*> done;
    auto in_base = [base](const Rule* r) { return static_cast<const Context*>(r->context_)->grammar == base; };
    for (int depth = 0; depth < levels && !level.empty(); ++depth) {
        std::vector<const Rule*> next;
        for (const Rule* r : level) {
            // Rules of embedded grammars are reached but not resolved, which keeps the work within
            // the base grammar.
            if (!done.insert(r).second || !in_base(r)) continue;
            for (const Rule* child : r->patterns()) next.push_back(child);
            for (const auto* caps : {&r->captures, &r->begin_captures, &r->end_captures})
                for (const Capture& c : *caps)
                    if (c.patterns) next.push_back(c.patterns);
        }
        level = std::move(next);
    }
}

std::vector<std::string> packed_scopes() { return GrammarStore::instance().scopes(); }

bool add_grammar(std::string scope, std::string json) {
    return GrammarStore::instance().add(std::move(scope), std::move(json));
}

std::string escape_for_pattern(std::string_view text) {
    // Space, # and the control characters are included because a pattern in extended mode would
    // drop whitespace and read # as a comment.
    static constexpr std::string_view special = "-\\{}*+?|^$.,[]()# \t\r\n\f\v";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// For a begin match on "<<EOF" with group 1 at bytes 2 to 5, the pattern ^\1$ becomes ^EOF$. The
// line must be the one begin matched, since the groups are offsets into it.
std::string fill_backrefs(std::string_view pattern, std::string_view line, const re_registers* begin_match) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '\\' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        // Any other escape is copied as a pair, so the second half of an escaped backslash cannot
        // start a back-reference.
        if (pattern[i + 1] < '0' || pattern[i + 1] > '9') {
            out += pattern[i];
            out += pattern[++i];
            continue;
        }
        int group = 0;
        std::size_t j = i + 1;
        // Takes two digits at most: \123 means group 12 followed by a literal 3.
        while (j < pattern.size() && j < i + 3 && pattern[j] >= '0' && pattern[j] <= '9')
            group = group * 10 + (pattern[j++] - '0');
        // A group that does not exist or took no part in the match is replaced by nothing.
        if (group < region_groups(begin_match)) {
            const int b = region_begin(begin_match, group);
            const int e = region_end(begin_match, group);
            if (b >= 0 && e >= b)
                out += escape_for_pattern(line.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b)));
        }
        i = j - 1;
    }
    return out;
}

}  // namespace syntax::highlight

/*
 * Builds the process-wide list of syntax definitions and picks one for a file, by its name first
 * and by its first line as a last resort. The constructor filters the definition table and
 * compiles the first-line patterns; after that the list is only read, so pointers into it stay
 * valid for the life of the process. Grammar rules are fetched separately by scope, and the
 * warm-up resolves the first levels of them for a fixed list of languages.
 */
#include "syntax/highlight/syntax_set.hpp"

#include "platform/log.hpp"
#include "syntax/highlight/definitions.hpp"
#include "syntax/highlight/grammar.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace syntax::highlight {

namespace {

std::atomic<int> loads{0};

// How deep the warm-up resolves each definition's rules: the root's list and
// the lists of what it holds. Deeper levels (a full grammar compiles hundreds
// of large patterns) are left to the first file that needs them.
constexpr int kWarmUpLevels = 1;

// The sizes are compared first because std::equal reads as many characters of b as a has. Bytes
// outside A-Z must match exactly.
bool equals_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool matches_anywhere(const Regex& regex, std::string_view line) {
    SearchScratch scratch;
    re_registers* region = new_region();
    // The free form is used because there is no earlier match for \G to refer to. A search that
    // gives up with an error counts as no match.
    const SearchStatus s = search(regex.free, line.data(), line.size(), 0, line.size(), region, scratch);
    free_region(region);
    return s == SearchStatus::found;
}

}  // namespace

SyntaxSet::SyntaxSet() {
    const std::vector<std::string> packed = packed_scopes();
    for (const DefinitionEntry& e : definition_table()) {
        // A definition whose scope has no packed grammar is left out, while one without a scope
        // stays and simply has no rules. The binary search needs packed_scopes() to be sorted.
        if (!e.scope.empty() && !std::ranges::binary_search(packed, e.scope)) continue;
        definitions_.push_back(
            {e.name, e.scope, e.extensions, e.first_line.empty() ? nullptr : intern_regex(e.first_line)});
    }
    loads.fetch_add(1);
}

const SyntaxSet& SyntaxSet::get() {
    // A once-only guard: later callers wait for the first. Never freed.
    static const auto* set = new SyntaxSet();
    return *set;
}

int SyntaxSet::load_count() { return loads.load(); }

const Definition* SyntaxSet::by_name(std::string_view name) const {
    for (auto it = definitions_.rbegin(); it != definitions_.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

const Definition* SyntaxSet::by_extension(std::string_view extension) const {
    for (auto it = definitions_.rbegin(); it != definitions_.rend(); ++it)
        for (std::string_view e : it->extensions)
            if (equals_ascii_case(e, extension)) return &*it;
    return nullptr;
}

const Definition* SyntaxSet::by_first_line(std::string_view line) const {
    for (auto it = definitions_.rbegin(); it != definitions_.rend(); ++it)
        if (it->first_line && matches_anywhere(*it->first_line, line)) return &*it;
    return nullptr;
}

RuleSet* SyntaxSet::rules(const Definition& definition) {
    return definition.scope.empty() ? nullptr : RuleSet::for_scope(definition.scope);
}

// The whole file name is tried as an extension before the part after the last dot, so "Makefile"
// can match, and "a.tar.gz" is tried as "a.tar.gz" and then as "gz".
const Definition* choose_syntax(const SyntaxSet& set, std::string_view path, std::string_view text) {
    const std::size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
    // Headers go to C++ before the extension lookup gets a say; without a C++ definition they take
    // the ordinary path.
    if (dot != std::string_view::npos && (extension == "h" || extension == "H"))
        if (const Definition* cpp = set.by_name("C++")) return cpp;
    if (const Definition* d = set.by_extension(file)) return d;
    if (dot != std::string_view::npos)
        if (const Definition* d = set.by_extension(extension)) return d;
    std::string_view first = text.substr(0, text.find('\n'));
    // A trailing \r is cut only when a newline followed it; at the very end of the text it stays
    // part of the line. The byte order mark goes too, or a pattern anchored at the line start
    // would miss.
    if (!first.empty() && first.back() == '\r' && first.size() < text.size()) first.remove_suffix(1);
    if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
    return set.by_first_line(first);
}

void warm_up() {
    const auto start = std::chrono::steady_clock::now();
    const SyntaxSet& set = SyntaxSet::get();
    for (std::string_view name : {"TypeScript", "TypeScriptReact", "JavaScript (Babel)", "Vue Component", "Markdown",
                                  "Rust", "Python", "JSON", "YAML", "CSS"}) {
        const Definition* d = set.by_name(name);
        if (!d) continue;
        if (const RuleSet* rules = SyntaxSet::rules(*d)) rules->complete(kWarmUpLevels);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                               start);
    platform::log::event("syntax::highlight", platform::log::Level::debug, "syntax set loaded",
                         {{"elapsed", fmt::format("{:.3f}ms", static_cast<double>(elapsed.count()) / 1000.0)}});
}

}  // namespace syntax::highlight

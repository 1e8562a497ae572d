// Oniguruma patterns as the grammars use them. Compiling goes through one
// process-wide lock (the library's compile path shares state); searching a
// compiled pattern needs no lock, so runs search in parallel.
#pragma once

#include "syntax/highlight/first_bytes.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct re_pattern_buffer;
struct re_registers;
struct OnigMatchParamStruct;
struct OnigRegSetStruct;

namespace syntax::highlight {

// One compiled form of a pattern. `id` is dense and process-wide, so a run
// can keep per-pattern search results in a plain vector.
struct CompiledPattern {
    re_pattern_buffer* regex = nullptr;
    std::uint32_t id = 0;
};

// A grammar pattern. A pattern with \G also has a form in which \G never
// matches, used when the search does not start at the anchor.
struct Regex {
    CompiledPattern anchored;  // the pattern as written
    CompiledPattern free;      // \G replaced by an atom that never matches; equals `anchored` without \G
    bool has_anchor = false;
    FirstBytes first;  // of either form; a pattern made while parsing is never in a set and leaves it `any`
    std::string source;

    const CompiledPattern& form(bool at_anchor) const { return at_anchor ? anchored : free; }
};

// The pattern compiled once for the life of the process; null when it does
// not compile (the rule that holds it is then left out).
const Regex* intern_regex(std::string_view pattern);
// A pattern made while parsing (an end or while pattern with back-references
// filled in): compiled on each call and freed with its last owner.
std::shared_ptr<const Regex> compile_regex(std::string_view pattern);

// How many regex ids exist so far (a bound for per-run tables).
std::uint32_t regex_id_count();

// Per-search scratch: a region for the match and a retry limit that turns a
// runaway backtracking search into an error.
class SearchScratch {
public:
    SearchScratch();
    ~SearchScratch();
    SearchScratch(const SearchScratch&) = delete;
    SearchScratch& operator=(const SearchScratch&) = delete;
    OnigMatchParamStruct* param() const { return param_; }

private:
    OnigMatchParamStruct* param_;
};

// Backtracking steps one search may take before it gives up.
inline constexpr unsigned long kSearchRetryLimit = 2'000'000;

enum class SearchStatus { found, none, failed };

// Searches text[0, end) for the first match starting in [start, range]; fills `region`.
SearchStatus search(const CompiledPattern& p, const char* text, std::size_t end, std::size_t start, std::size_t range,
                    re_registers* region, const SearchScratch& scratch);

// Several compiled patterns searched in one pass: the leftmost match of any
// of them, a tie going to the earlier one (the order a rule's patterns are
// tried in). The patterns stay owned by their Regex; the set only points at
// them, and holds the regions, so a set belongs to one thread.
//
// A set search pays something for every pattern of the set before it tries
// any position, and most searches match right where they start. So the few
// patterns that can start with the byte there (their `first`) are first
// matched there one by one, in order; the whole set is searched only when
// none does. `anchored` picks the forms with \G in force at the start.
class PatternSet {
public:
    PatternSet(const std::vector<const Regex*>& patterns, bool anchored);
    ~PatternSet();
    PatternSet(const PatternSet&) = delete;
    PatternSet& operator=(const PatternSet&) = delete;

    struct Match {
        SearchStatus status = SearchStatus::none;
        int index = -1;  // which pattern matched
        int start = -1;
    };
    // Searches text[0, end) for the leftmost match starting in [start, range].
    Match search(const char* text, std::size_t end, std::size_t start, std::size_t range, const SearchScratch& scratch);
    // The groups of the last match found.
    const re_registers* region() const { return last_; }

private:
    static constexpr int kUnmade = -2;
    static constexpr int kNoProbe = -1;
    // The patterns to try first at a start on `byte`, as an index into probes_, or kNoProbe.
    int probe_for(unsigned char byte);

    re_pattern_buffer* regex(std::size_t index) const { return patterns_[index]->form(anchored_).regex; }

    std::vector<const Regex*> patterns_;
    bool anchored_ = false;
    OnigRegSetStruct* set_ = nullptr;
    std::vector<OnigMatchParamStruct*> params_;
    struct Probe {
        std::vector<int> patterns;  // in the set's order
        std::uint32_t uses = 0;
        std::uint32_t hits = 0;
        std::uint64_t tries = 0;  // patterns matched alone
        bool off = false;
    };
    std::array<int, 256> probe_of_byte_{};
    std::vector<Probe> probes_;
    std::vector<re_registers*> regions_;  // per pattern, for its match at a start
    const re_registers* last_ = nullptr;
};

re_registers* new_region();
void free_region(re_registers* region);
void copy_region(re_registers* to, const re_registers* from);

// Match bounds of group `group` of a region (-1 when the group did not take part).
int region_begin(const re_registers* region, int group);
int region_end(const re_registers* region, int group);
int region_groups(const re_registers* region);

}  // namespace syntax::highlight

#include "syntax/highlight/regex.hpp"

#include <oniguruma.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace syntax::highlight {

namespace {

// The process-wide tables are never freed: the warm-up thread may outlive main.
std::mutex& compile_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::atomic<std::uint32_t> next_id{0};

// Caller holds compile_mutex().
void initialize_once() {
    static bool done = false;
    if (done) return;
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    done = true;
}

// Caller holds compile_mutex().
CompiledPattern compile_form(std::string_view pattern) {
    OnigRegex regex = nullptr;
    OnigErrorInfo info;
    const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
    if (onig_new(&regex, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
                 &info) != ONIG_NORMAL)
        return {};
    return {regex, next_id.fetch_add(1, std::memory_order_relaxed)};
}

// Whether the pattern holds \G (an escaped backslash followed by G does not count).
bool holds_anchor(std::string_view pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '\\') continue;
        if (pattern[i + 1] == 'G') return true;
        ++i;
    }
    return false;
}

std::string without_anchor(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 8);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'G') {
                // Never matches, and unlike (?!) is allowed inside a look-behind.
                out += "[^\\s\\S]";
            } else {
                out += pattern[i];
                out += pattern[i + 1];
            }
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

// Caller holds compile_mutex(); false when the pattern does not compile.
bool compile_into(Regex& r, std::string_view pattern) {
    initialize_once();
    r.source = std::string(pattern);
    r.anchored = compile_form(pattern);
    if (!r.anchored.regex) return false;
    r.has_anchor = holds_anchor(pattern);
    if (!r.has_anchor) {
        r.free = r.anchored;
        return true;
    }
    r.free = compile_form(without_anchor(pattern));
    if (r.free.regex) return true;
    onig_free(r.anchored.regex);
    r.anchored.regex = nullptr;  // the caller's deleter must not free it again
    return false;
}

struct RegexDeleter {
    void operator()(Regex* r) const {
        if (r->free.regex && r->free.regex != r->anchored.regex) onig_free(r->free.regex);
        if (r->anchored.regex) onig_free(r->anchored.regex);
        delete r;
    }
};

struct InternTable {
    std::deque<Regex> regexes;
    std::unordered_map<std::string, const Regex*> by_source;
};

}  // namespace

const Regex* intern_regex(std::string_view pattern) {
    static auto* interned = new InternTable;
    InternTable& table = *interned;
    std::lock_guard lock(compile_mutex());
    const std::string key(pattern);
    if (auto it = table.by_source.find(key); it != table.by_source.end()) return it->second;
    Regex r;
    const bool compiled = compile_into(r, pattern);
    if (compiled) r.first = first_bytes(pattern);  // only interned patterns go into sets
    const Regex* out = compiled ? &table.regexes.emplace_back(std::move(r)) : nullptr;
    table.by_source.emplace(key, out);
    return out;
}

std::shared_ptr<const Regex> compile_regex(std::string_view pattern) {
    auto r = std::unique_ptr<Regex, RegexDeleter>(new Regex());
    std::lock_guard lock(compile_mutex());
    if (!compile_into(*r, pattern)) return nullptr;
    return std::shared_ptr<const Regex>(r.release(), RegexDeleter{});
}

std::uint32_t regex_id_count() { return next_id.load(std::memory_order_relaxed); }

SearchScratch::SearchScratch() : param_(onig_new_match_param()) {
    onig_initialize_match_param(param_);
    onig_set_retry_limit_in_match_of_match_param(param_, kSearchRetryLimit);
    onig_set_retry_limit_in_search_of_match_param(param_, kSearchRetryLimit);
}

SearchScratch::~SearchScratch() { onig_free_match_param(param_); }

SearchStatus search(const CompiledPattern& p, const char* text, std::size_t end, std::size_t start, std::size_t range,
                    re_registers* region, const SearchScratch& scratch) {
    const auto* s = reinterpret_cast<const OnigUChar*>(text);
    const int r = onig_search_with_param(p.regex, s, s + end, s + start, s + range, region, ONIG_OPTION_NONE,
                                         scratch.param());
    if (r >= 0) return SearchStatus::found;
    if (r == ONIG_MISMATCH) return SearchStatus::none;
    return SearchStatus::failed;
}

// Patterns tried one by one at a start, at most: past that the set search costs less.
constexpr std::size_t kProbeLimit = 64;
// Over this many starts a probe is weighed, and given up when it costs more
// than it saves: a pattern matched alone costs about what two cost in a set
// search, and a probe that matches spares a search of the whole set.
constexpr std::uint32_t kProbeTrial = 64;

PatternSet::PatternSet(const std::vector<const Regex*>& patterns, bool anchored)
    : patterns_(patterns), anchored_(anchored), regions_(patterns.size(), nullptr) {
    probe_of_byte_.fill(kUnmade);
    std::vector<OnigRegex> regexes;
    regexes.reserve(patterns.size());
    for (const Regex* p : patterns) regexes.push_back(p->form(anchored).regex);
    if (onig_regset_new(&set_, static_cast<int>(regexes.size()), regexes.data()) != ONIG_NORMAL) set_ = nullptr;
    params_.resize(regexes.size(), nullptr);
}

int PatternSet::probe_for(unsigned char byte) {
    int& slot = probe_of_byte_[byte];
    if (slot != kUnmade) return slot;
    std::vector<int> chosen;
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        if (patterns_[i]->first.allows(byte)) chosen.push_back(static_cast<int>(i));
    slot = kNoProbe;
    if (chosen.empty() || chosen.size() > kProbeLimit) return slot;
    auto same = std::ranges::find(probes_, chosen, &Probe::patterns);
    if (same == probes_.end()) same = probes_.insert(probes_.end(), Probe{std::move(chosen)});
    slot = static_cast<int>(same - probes_.begin());
    return slot;
}

PatternSet::~PatternSet() {
    for (re_registers* region : regions_)
        if (region) onig_region_free(region, 1);
    if (!set_) return;
    // Freeing a set frees its patterns too; take them out first, last first
    // (each removal from the end moves nothing).
    for (int n = onig_regset_number_of_regex(set_); n > 0; --n) onig_regset_replace(set_, n - 1, nullptr);
    onig_regset_free(set_);
}

PatternSet::Match PatternSet::search(const char* text, std::size_t end, std::size_t start, std::size_t range,
                                     const SearchScratch& scratch) {
    if (!set_) return {SearchStatus::failed};
    const auto* s = reinterpret_cast<const OnigUChar*>(text);
    // No pattern outside the probe can match at the start, so the first of
    // it that matches there is the set's match. (\G holds at the start in a
    // match as in a search from it.)
    if (start < end) {
        const int at_byte = probe_for(static_cast<unsigned char>(text[start]));
        if (Probe* probe = at_byte >= 0 ? &probes_[static_cast<std::size_t>(at_byte)] : nullptr; probe && !probe->off) {
            ++probe->uses;
            for (const int i : probe->patterns) {
                ++probe->tries;
                re_registers*& region = regions_[static_cast<std::size_t>(i)];
                if (!region) region = onig_region_new();
                const int r = onig_match_with_param(regex(static_cast<std::size_t>(i)), s, s + end, s + start, region,
                                                    ONIG_OPTION_NONE, scratch.param());
                if (r >= 0) {
                    ++probe->hits;
                    last_ = region;
                    return {SearchStatus::found, i, static_cast<int>(start)};
                }
                if (r != ONIG_MISMATCH) return {SearchStatus::failed};
            }
            probe->off = probe->uses >= kProbeTrial && probe->hits * patterns_.size() < 2 * probe->tries;
        }
    }
    std::fill(params_.begin(), params_.end(), scratch.param());
    int at = -1;
    const int r = onig_regset_search_with_param(set_, s, s + end, s + start, s + range, ONIG_REGSET_POSITION_LEAD,
                                                ONIG_OPTION_NONE, params_.data(), &at);
    if (r >= 0) {
        last_ = onig_regset_get_region(set_, r);
        return {SearchStatus::found, r, at};
    }
    if (r == ONIG_MISMATCH) return {SearchStatus::none};
    return {SearchStatus::failed};
}

re_registers* new_region() { return onig_region_new(); }
void free_region(re_registers* region) { onig_region_free(region, 1); }
void copy_region(re_registers* to, const re_registers* from) { onig_region_copy(to, const_cast<re_registers*>(from)); }
int region_begin(const re_registers* region, int group) { return region->beg[group]; }
int region_end(const re_registers* region, int group) { return region->end[group]; }
int region_groups(const re_registers* region) { return region->num_regs; }

}  // namespace syntax::highlight

/*
 * Runs a grammar over text line by line and turns its matches into scope pushes and pops at byte
 * offsets. For each line, parse_line first lets check_while close the begin/while frames that no
 * longer hold; scan then keeps asking find for the leftmost match and applies it, emitting scopes,
 * pushing a frame or popping one. The frame stack carries over between lines, so lines must be fed
 * in order. Searches go through a per-depth cache, and a failed search makes the whole chain
 * return false.
 */
#include "syntax/highlight/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <deque>
#include <unordered_map>

namespace syntax::highlight {

namespace {

// Both are below any offset, so a test for start >= 0 is enough to tell a real match.
constexpr int kNoMatch = -1;
constexpr int kFailed = -2;

}  // namespace

// Search results kept per pattern for the current line (one level per
// nesting of capture patterns, which search a shorter text): a pattern whose
// last match still lies ahead of the position, or that found nothing from an
// earlier position, is not searched again. Where a match starts does not
// depend on where the search started, except through \G; a search of a form
// with \G in force is never kept.
//
// A rule's patterns are searched together as one set, which stops at the
// leftmost match of any of them instead of running each to its own first
// match; its result is kept the same way.
struct ParseState::Search {
    struct Entry {
        std::uint32_t generation = 0;
        int from = 0;
        int start = kNoMatch;  // the leftmost match from `from`, or none before `to`
        // A miss answers only for searches that end no later than this.
        int to = 0;
        re_registers* region = nullptr;
    };
    // There is no end bound here, unlike in Entry, because a set is searched to the limit of the
    // text each time.
    struct SetEntry {
        std::unique_ptr<PatternSet> set;
        std::uint32_t generation = 0;
        int from = 0;
        PatternSet::Match match;
    };
    // A rule's patterns as sets: [0] as searched away from \G's position, [1] at it.
    struct RuleSets {
        bool has_anchor = false;
        std::array<SetEntry, 2> forms;
    };
    struct Level {
        std::vector<Entry> entries;
        std::unordered_map<const Rule*, RuleSets> sets;
        std::uint32_t generation = 0;
        // Holds a copy of the match being applied. Captures read it while nested scans run, so
        // each depth needs its own.
        re_registers* winner = nullptr;
    };

    SearchScratch scratch;
    SearchReuse reuse = SearchReuse::reuse;
    std::deque<Level> levels;  // a deque: deeper levels never move the shallower ones

    // Has to run for a depth before search_cached or search_set does, since those index the levels
    // directly; scan calls it on entry.
    Level& level(int depth) {
        while (levels.size() <= static_cast<std::size_t>(depth)) levels.emplace_back();
        Level& l = levels[static_cast<std::size_t>(depth)];
        if (!l.winner) l.winner = new_region();
        return l;
    }

    ~Search() {
        for (Level& l : levels) {
            for (Entry& e : l.entries)
                if (e.region) free_region(e.region);
            if (l.winner) free_region(l.winner);
        }
    }
};

ParseState::ParseState(const RuleSet& rules, SearchReuse reuse) : search_(std::make_unique<Search>()) {
    search_->reuse = reuse;
    Frame root;
    root.rule = &rules.root();
    frames_.push_back(std::move(root));
}

// Defined here because the unique_ptr can only delete Search where that type is complete.
ParseState::~ParseState() = default;

// Offsets are kept from running backwards: with the last operation at 7, a push asked for at 5
// lands at 7. An empty list still moves last_offset_ forward, whereas pop_scopes with a count of 0
// leaves it alone.
void ParseState::push_scopes(const std::vector<ScopeId>& scopes, int offset, std::vector<ScopeOp>& ops) {
    const auto at = std::max(last_offset_, static_cast<std::uint32_t>(std::max(offset, 0)));
    last_offset_ = at;
    for (ScopeId id : scopes) ops.push_back({at, ScopeOp::Kind::push, id});
}

void ParseState::pop_scopes(std::uint32_t count, int offset, std::vector<ScopeOp>& ops) {
    if (count == 0) return;
    const auto at = std::max(last_offset_, static_cast<std::uint32_t>(std::max(offset, 0)));
    last_offset_ = at;
    ops.push_back({at, ScopeOp::Kind::pop, count});
}

// Closes frames from the innermost out until `keep` remain, each with one pop that covers its
// content scopes and its name scopes together.
void ParseState::pop_frames(std::vector<Frame>& frames, std::size_t keep, int offset, std::vector<ScopeOp>& ops) {
    while (frames.size() > keep) {
        pop_scopes(frames.back().content_scopes + frames.back().scopes, offset, ops);
        frames.pop_back();
    }
}

int ParseState::search_cached(const CompiledPattern& p, bool cacheable, std::string_view line, std::size_t limit,
                              int pos, int range, int depth, re_registers*& region) {
    Search::Level& level = search_->levels[static_cast<std::size_t>(depth)];
    // Ids keep growing as patterns are compiled, so the table is sized to the current count.
    // Growing it moves the entries but not the regions they point at, so a region find has already
    // noted stays valid.
    if (level.entries.size() <= p.id) level.entries.resize(std::max<std::size_t>(p.id + 1, regex_id_count()));
    Search::Entry& e = level.entries[p.id];
    if (!e.region) e.region = new_region();
    region = e.region;
    // A match found at 12 from position 0 also answers at position 5, but at 13 the pattern is
    // searched again. A miss holds for later positions as long as the range does not reach past
    // the one searched.
    if (cacheable && e.generation == level.generation && e.from <= pos &&
        (e.start >= pos || (e.start == kNoMatch && range <= e.to)))
        return e.start;
    const SearchStatus status = highlight::search(p, line.data(), limit, static_cast<std::size_t>(pos),
                                                  static_cast<std::size_t>(range), e.region, search_->scratch);
    if (status == SearchStatus::failed) return kFailed;
    // Generation 0 marks a result as not reusable, because scan raises the level's count before
    // the first search.
    e.generation = cacheable ? level.generation : 0;
    e.from = pos;
    e.to = range;
    e.start = status == SearchStatus::found ? region_begin(e.region, 0) : kNoMatch;
    return e.start;
}

int ParseState::search_set(const Rule& rule, bool at_anchor, std::string_view line, std::size_t limit, int pos,
                           int depth, int& index, const re_registers*& region) {
    Search::Level& level = search_->levels[static_cast<std::size_t>(depth)];
    auto [it, added] = level.sets.try_emplace(&rule);
    Search::RuleSets& sets = it->second;
    if (added)
        for (const Rule* r : rule.patterns()) sets.has_anchor = sets.has_anchor || r->match->has_anchor;
    // Without \G in any of the rule's patterns both cases share form 0, and with it the kept
    // result.
    const bool anchored = at_anchor && sets.has_anchor;
    Search::SetEntry& e = sets.forms[anchored ? 1 : 0];
    if (!e.set) {
        std::vector<const Regex*> patterns;
        for (const Rule* r : rule.patterns()) patterns.push_back(r->match);
        e.set = std::make_unique<PatternSet>(patterns, anchored);
    }
    const bool cacheable = !anchored;
    if (!(cacheable && e.generation == level.generation && e.from <= pos &&
          (e.match.start >= pos || e.match.status == SearchStatus::none))) {
        e.match = e.set->search(line.data(), limit, static_cast<std::size_t>(pos), limit, search_->scratch);
        if (e.match.status == SearchStatus::failed) return kFailed;
        e.generation = cacheable ? level.generation : 0;
        e.from = pos;
    }
    if (e.match.status == SearchStatus::none) return kNoMatch;
    index = e.match.index;
    // The region belongs to the set and is overwritten by its next search, so find copies it
    // before returning.
    region = e.set->region();
    return e.match.start;
}

bool ParseState::find(const Frame& top, std::string_view line, std::size_t limit, int pos, int depth, Best& best,
                      re_registers* out) {
    // Each later pattern only needs to be searched up to the best start so
    // far: it wins only by starting strictly before it.
    int best_start = static_cast<int>(limit) + 1;
    const re_registers* best_region = nullptr;
    const bool at_anchor = pos == top.anchor;
    auto consider = [&](const Regex& regex, const Rule* rule) {
        re_registers* region = nullptr;
        const bool cacheable = search_->reuse == SearchReuse::reuse && !(regex.has_anchor && at_anchor);
        // The range is the full limit rather than the best start, so the kept result can answer
        // for later positions on the line.
        const int range = static_cast<int>(limit);
        const int start = search_cached(regex.form(at_anchor), cacheable, line, limit, pos, range, depth, region);
        if (start == kFailed) return false;
        // The strict comparison gives a tie to whichever was considered first: the end pattern
        // normally, the rule's own patterns when apply_end_pattern_last is set. A null best.rule
        // tells scan that the end pattern won.
        if (start >= 0 && start < best_start) {
            best_start = start;
            best_region = region;
            best.rule = rule;
            best.found = true;
        }
        return true;
    };
    // The pattern of a begin/while frame is left out here; check_while tests it once at the start
    // of a line.
    const bool has_end = top.end && top.rule->kind == Rule::Kind::begin_end;
    const bool end_last = has_end && top.rule->apply_end_pattern_last;
    if (has_end && !end_last && !consider(*top.end, nullptr)) return false;
    const std::vector<const Rule*>& patterns = top.rule->patterns();
    if (search_->reuse == SearchReuse::plain) {
        for (const Rule* rule : patterns) {
            if (best_start == pos) break;  // nothing later in the list can win
            if (!consider(*rule->match, rule)) return false;
        }
    } else if (!patterns.empty() && best_start != pos) {
        int index = -1;
        const re_registers* region = nullptr;
        const int start = search_set(*top.rule, at_anchor, line, limit, pos, depth, index, region);
        if (start == kFailed) return false;
        if (start >= 0 && start < best_start) {
            best_start = start;
            best_region = region;
            best.rule = patterns[static_cast<std::size_t>(index)];
            best.found = true;
        }
    }
    if (end_last && best_start != pos && !consider(*top.end, nullptr)) return false;
    if (best.found) copy_region(out, best_region);
    return true;
}

// Emits the scopes of a match's groups, using `open` as a stack of those not yet closed. With
// named groups 0 at 0-8, 1 at 0-3 and 2 at 4-7, group 1 is popped at 3 before group 2 is pushed at
// 4, and the end pops group 2 at 7 and group 0 at 8.
bool ParseState::captures(const std::vector<Capture>& caps, const re_registers* m, std::string_view line,
                          std::size_t limit, std::vector<ScopeOp>& ops, int depth) {
    if (caps.empty()) return true;
    struct Open {
        int end;
        std::uint32_t count;
    };
    std::array<Open, 100> open;
    std::size_t open_count = 0;
    const int match_start = region_begin(m, 0);
    const int match_end = region_end(m, 0);
    const int groups = std::min(static_cast<int>(caps.size()), region_groups(m));
    for (int i = 0; i < groups; ++i) {
        const Capture& cap = caps[static_cast<std::size_t>(i)];
        if (cap.name.empty() && !cap.patterns) continue;
        int s = region_begin(m, i);
        int e = region_end(m, i);
        if (s < 0) continue;
        s = std::max(s, match_start);  // look-around groups stay within the match
        e = std::min(e, match_end);
        if (e <= s) continue;
        while (open_count > 0 && open[open_count - 1].end <= s) {
            pop_scopes(open[open_count - 1].count, open[open_count - 1].end, ops);
            --open_count;
        }
        push_scopes(cap.name, s, ops);
        if (cap.patterns) {
            // The capture's text is scanned with a frame stack of its own. It is cut at the
            // group's end but still begins at the line's start, so offsets need no shifting and
            // look-behind can see what comes before the group.
            std::vector<Frame> sub(1);
            sub[0].rule = cap.patterns;
            if (!scan(sub, line.substr(0, static_cast<std::size_t>(e)), static_cast<std::size_t>(e), s, ops, depth + 1))
                return false;
            // Whatever the nested scan left open is closed at the group's end, so it cannot leak
            // into the rest of the line.
            pop_frames(sub, 1, e, ops);
        }
        if (!cap.name.empty()) open[open_count++] = {e, static_cast<std::uint32_t>(cap.name.size())};
    }
    while (open_count > 0) {
        pop_scopes(open[open_count - 1].count, open[open_count - 1].end, ops);
        --open_count;
    }
    (void)limit;
    return true;
}

bool ParseState::scan(std::vector<Frame>& frames, std::string_view line, std::size_t limit, int pos,
                      std::vector<ScopeOp>& ops, int depth) {
    // A new text (another line, or a capture's shorter text): earlier results do not hold.
    Search::Level& level = search_->level(depth);
    // One increment retires all results of this depth at once, while the regions and compiled sets
    // stay for reuse.
    ++level.generation;
    re_registers* m = level.winner;
    // Every pass advances, pushes or pops; a grammar that pushes without
    // advancing forever is cut off here.
    const std::size_t max_passes = limit * 4 + 1024;
    for (std::size_t pass = 0; pass < max_passes; ++pass) {
        Frame& top = frames.back();
        Best best;
        if (!find(top, line, limit, pos, depth, best, m)) return false;
        if (!best.found) break;
        const int ms = region_begin(m, 0);
        const int me = region_end(m, 0);
        if (!best.rule) {
            // Entered and left at one spot without advancing: the rest of the
            // line stays inside, or it would loop.
            if (me == pos && top.enter == pos) break;
            const Rule* rule = top.rule;
            const std::uint32_t scopes = top.scopes;
            // Content scopes end where the end match starts and the rule's own scopes where it
            // finishes, so the end match lies inside the name but outside the content name.
            pop_scopes(top.content_scopes, ms, ops);
            if (!captures(rule->end_captures, m, line, limit, ops, depth)) return false;
            pop_scopes(scopes, me, ops);
            frames.pop_back();
            pos = me;
            continue;
        }
        const Rule* rule = best.rule;
        if (rule->kind == Rule::Kind::match) {
            push_scopes(rule->name, ms, ops);
            if (!captures(rule->captures, m, line, limit, ops, depth)) return false;
            pop_scopes(static_cast<std::uint32_t>(rule->name.size()), me, ops);
            if (me == pos) break;  // an empty match here would match again forever
            pos = me;
            continue;
        }
        if (me == pos && top.rule == rule) break;  // the same rule again without advancing
        Frame f;
        f.rule = rule;
        f.enter = pos;
        // \G in the new frame's patterns holds exactly where the begin match ended.
        f.anchor = me;
        f.captured_eol = static_cast<std::size_t>(me) == line.size();
        if (rule->end_has_backrefs) {
            f.own_end = compile_regex(fill_backrefs(rule->end_source, line, m));
            // An end pattern that does not compile is replaced by one that never matches, so the
            // frame stays open instead of lacking a pattern. own_end keeps a compiled one alive
            // for as long as the frame.
            f.end = f.own_end ? f.own_end.get() : intern_regex("(?!)");
        } else {
            f.end = rule->end;
        }
        push_scopes(rule->name, ms, ops);
        f.scopes = static_cast<std::uint32_t>(rule->name.size());
        if (!captures(rule->begin_captures, m, line, limit, ops, depth)) return false;
        push_scopes(rule->content_name, me, ops);
        f.content_scopes = static_cast<std::uint32_t>(rule->content_name.size());
        // Pushing may reallocate the stack, so `top` must not be used after this.
        frames.push_back(std::move(f));
        pos = me;
    }
    return true;
}

// Walks the frames from the outside in. Each begin/while pattern must match from the current
// position, and the first that does not takes its frame and all those inside it away. With two
// frames that each match "> ", the line "> > a" moves the position from 0 to 2 to 4, where scan
// takes over.
bool ParseState::check_while(std::string_view line, int& pos, std::vector<ScopeOp>& ops) {
    // A begin match that ran to the end of its line lets \G hold at the start of this one; -1
    // equals no position.
    int anchor = frames_.back().captured_eol ? 0 : -1;
    re_registers* m = search_->level(0).winner;
    for (std::size_t i = 1; i < frames_.size(); ++i) {
        Frame& f = frames_[i];
        if (f.rule->kind != Rule::Kind::begin_while) continue;
        const bool at_anchor = pos == anchor;
        const SearchStatus status = highlight::search(f.end->form(at_anchor), line.data(), line.size(),
                                                      static_cast<std::size_t>(pos), line.size(), m, search_->scratch);
        if (status == SearchStatus::failed) return false;
        if (status == SearchStatus::none) {
            pop_frames(frames_, i, pos, ops);
            break;
        }
        if (!captures(f.rule->end_captures, m, line, line.size(), ops, 0)) return false;
        const int me = region_end(m, 0);
        if (me > pos) {
            pos = me;
            anchor = me;
        }
    }
    // The innermost frame left after any popping gets the anchor, because find compares the
    // position with the top frame's.
    frames_.back().anchor = anchor;
    return true;
}

// When this returns false, the operations cover only part of the line and the stack is left as it
// stood at the failure.
bool ParseState::parse_line(std::string_view line, std::vector<ScopeOp>& ops) {
    ops.clear();
    last_offset_ = 0;
    // Both values are offsets into the previous line and could by chance equal a position in this
    // one.
    for (Frame& f : frames_) {
        f.enter = -1;
        f.anchor = -1;
    }
    int pos = 0;
    if (!check_while(line, pos, ops)) return false;
    return scan(frames_, line, line.size(), pos, ops, 0);
}

}  // namespace syntax::highlight

// Parses text line by line with a rule set, giving scope-stack operations at
// byte offsets: the engine under the highlighter.
#pragma once

#include "syntax/highlight/grammar.hpp"
#include "syntax/highlight/regex.hpp"
#include "syntax/highlight/scopes.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace syntax::highlight {

struct ScopeOp {
    enum class Kind : std::uint8_t { push, pop };
    std::uint32_t offset = 0;
    Kind kind = Kind::push;
    std::uint32_t value = 0;  // the scope pushed, or how many scopes are popped
};

// Whether a line's parse answers a search from what the same pattern found
// earlier on the line (`reuse`, what runs use), or searches every pattern
// each time (`plain`, the reference the reuse is checked against).
enum class SearchReuse : std::uint8_t { reuse, plain };

// The parse state carried from line to line, with the scratch a run reuses.
class ParseState {
public:
    explicit ParseState(const RuleSet& rules, SearchReuse reuse = SearchReuse::reuse);
    ~ParseState();
    ParseState(const ParseState&) = delete;
    ParseState& operator=(const ParseState&) = delete;

    // Parses one line given with its terminator. `ops` is cleared and filled
    // with offsets in increasing order. False on a parse error (a search that
    // ran past its backtracking limit); the state is then not usable.
    bool parse_line(std::string_view line, std::vector<ScopeOp>& ops);

    struct Frame {
        const Rule* rule = nullptr;
        const Regex* end = nullptr;
        std::shared_ptr<const Regex> own_end;  // an end or while pattern with back-references filled in
        std::uint32_t scopes = 0;              // scopes pushed by its name
        std::uint32_t content_scopes = 0;      // scopes pushed by its contentName
        int enter = -1;                        // where it was entered on this line
        int anchor = -1;                       // where \G matches while scanning inside it
        bool captured_eol = false;             // its begin match took the line's end: \G holds at the next line's start
    };

private:
    struct Search;
    struct Best {
        const Rule* rule = nullptr;  // null: the frame's end matched
        bool found = false;
    };

    bool check_while(std::string_view line, int& pos, std::vector<ScopeOp>& ops);
    bool scan(std::vector<Frame>& frames, std::string_view line, std::size_t limit, int pos, std::vector<ScopeOp>& ops,
              int depth);
    bool find(const Frame& top, std::string_view line, std::size_t limit, int pos, int depth, Best& best,
              re_registers* out);
    int search_cached(const CompiledPattern& p, bool cacheable, std::string_view line, std::size_t limit, int pos,
                      int range, int depth, re_registers*& region);
    int search_set(const Rule& rule, bool at_anchor, std::string_view line, std::size_t limit, int pos, int depth,
                   int& index, const re_registers*& region);
    bool captures(const std::vector<Capture>& caps, const re_registers* m, std::string_view line, std::size_t limit,
                  std::vector<ScopeOp>& ops, int depth);
    void push_scopes(const std::vector<ScopeId>& scopes, int offset, std::vector<ScopeOp>& ops);
    void pop_scopes(std::uint32_t count, int offset, std::vector<ScopeOp>& ops);
    void pop_frames(std::vector<Frame>& frames, std::size_t keep, int offset, std::vector<ScopeOp>& ops);

    std::vector<Frame> frames_;
    std::unique_ptr<Search> search_;
    std::uint32_t last_offset_ = 0;
};

}  // namespace syntax::highlight

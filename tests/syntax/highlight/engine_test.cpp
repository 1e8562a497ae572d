// The grammar engine on small grammars of our own: each case shows one
// feature of the grammar format by the scopes it gives each piece of text.
#include "syntax/highlight/grammar.hpp"
#include "syntax/highlight/highlight.hpp"
#include "syntax/highlight/tokenizer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace syntax::highlight;

// "[text|scope scope]" for each stretch of a line between operations; lines joined by "/".
std::string trace(const RuleSet& rules, std::string_view text, SearchReuse reuse = SearchReuse::reuse) {
    // One state serves the whole text, as does the scope stack below, so a rule opened on one line
    // is still open on the next. That is what lets the heredoc and begin/while cases span lines.
    ParseState state(rules, reuse);
    std::vector<ScopeOp> ops;
    std::vector<ScopeId> stack;
    std::string out;
    // Writes the scopes outermost first, as they stand at the moment of the call. Empty stretches
    // are skipped, so two operations at one offset leave no "[|...]" between them, and text under
    // no scope shows as "[x |]".
    auto piece = [&](std::string_view s) {
        if (s.empty()) return;
        out += "[" + std::string(s) + "|";
        for (std::size_t i = 0; i < stack.size(); ++i) out += (i ? " " : "") + scope_name(stack[i]);
        out += "]";
    };
    for (std::size_t at = 0; at < text.size();) {
        // Each line of the text needs its "\n": without one, npos + 1 wraps to 0 and the loop
        // would not move forward.
        const std::size_t next = text.find('\n', at) + 1;
        std::string_view line = text.substr(at, next - at);
        if (!state.parse_line(line, ops)) return out + "<parse error>";
        // The parser gets the line with its newline, but the trace leaves the newline out.
        std::string_view content = line.substr(0, line.size() - 1);
        std::size_t pos = 0;
        for (const ScopeOp& op : ops) {
            // An operation can sit at or past the newline, so its offset is held to the end of the
            // printed text; it still changes the stack for the next line.
            const std::size_t o = std::min<std::size_t>(op.offset, content.size());
            piece(content.substr(pos, o - pos));
            pos = std::max(pos, o);
            // For a push the value is a scope id; otherwise it is the number of scopes to take off
            // the top.
            if (op.kind == ScopeOp::Kind::push) stack.push_back(op.value);
            else stack.resize(stack.size() - op.value);
        }
        piece(content.substr(pos));
        out += "/";
        at = next;
    }
    return out;
}

// Adds the grammar before looking it up by scope. The feature test comes through here twice with
// the same scope and JSON, once for each search mode.
const RuleSet& grammar(const std::string& scope, const std::string& json) {
    add_grammar(scope, json);
    const RuleSet* rules = RuleSet::for_scope(scope);
    EXPECT_NE(rules, nullptr) << scope;
    return *rules;
}

// One grammar with its input and the trace it must give, written in the notation of trace().
struct Case {
    const char* what;
    const char* scope;
    const char* json;
    const char* text;
    const char* expected;
};

// In the first case the match puts m over "ab=12"; group 1 adds k to "ab", "=" keeps m alone, and
// group 2 runs its own patterns over "12", where \d matches twice and gives two pieces. In the
// heredoc case group 1 is "E.F" and its dot must match only a dot, so "EAF" stays in the body. In
// "<a>>" both the end ">" and the pattern ">>" match at offset 2: the end wins and takes one ">",
// unless applyEndPatternLast is set.
const Case kCases[] = {
    {"match with named captures and a capture with its own patterns", "t.captures",
     R"j({"patterns":[{"match":"(\\w+)=(\\d+)","name":"m","captures":{"1":{"name":"k"},"2":{"patterns":[{"match":"\\d","name":"d"}]}}}]})j",
     "ab=12\n", "[ab|m k][=|m][1|m d][2|m d]/"},
    {"begin/end with contentName; the end filled from the begin's group", "t.heredoc",
     R"j({"patterns":[{"begin":"<<(\\S+)","end":"^\\1$","name":"h","contentName":"body"}]})j",
     "x <<E.F\nE.FX\nEAF\nE.F\ny\n", "[x |][<<E.F|h]/[E.FX|h body]/[EAF|h body]/[E.F|h]/[y|]/"},
    {"begin/while holds while each line matches", "t.while",
     R"j({"patterns":[{"begin":"^>","while":"^>","name":"q","patterns":[{"match":"b","name":"bee"}]}]})j",
     "> a\n> b\nb\n", "[> a|q]/[> |q][b|q bee]/[b|]/"},
    {"\\G holds only where the begin match ended", "t.anchor",
     R"j({"patterns":[{"begin":"@","end":"(?!\\G)","name":"at","patterns":[{"match":"\\G\\w+","name":"first"}]},{"match":"\\w+","name":"word"}]})j",
     "@ab cd\n", "[@|at][ab|at first][ |][cd|word]/"},
    {"\\G inside a look-behind of an end filled from the begin", "t.behind",
     R"j({"patterns":[{"begin":"([\"'])","end":"(?<!\\G)(?<=\\1)","name":"s","patterns":[{"match":"[\"']","name":"quote"}]}]})j",
     "a \"b\" c\n", "[a |][\"b|s][\"|s quote][ c|]/"},
    {"end first: a tie goes to the end", "t.endfirst",
     R"j({"patterns":[{"begin":"<","end":">","name":"ang","patterns":[{"match":">>","name":"shift"}]}]})j", "<a>>\n",
     "[<a>|ang][>|]/"},
    {"applyEndPatternLast: a tie goes to the patterns", "t.endlast",
     R"j({"patterns":[{"begin":"<","end":">","applyEndPatternLast":1,"name":"ang","patterns":[{"match":">>","name":"shift"}]}]})j",
     "<a>>b>\n", "[<a|ang][>>|ang shift][b>|ang]/"},
    {"includes: #repository, $self, $base, another grammar and its repository", "t.outer",
     R"j({"patterns":[{"include":"#kw"},{"begin":"\\(","end":"\\)","name":"paren","patterns":[{"include":"$self"}]},
        {"begin":"\\{","end":"\\}","name":"brace","patterns":[{"include":"t.inner"}]}],
        "repository":{"kw":{"match":"\\bif\\b","name":"kw"}}})j",
     "if (if) {1 [if] if}\n",
     "[if|kw][ |][(|paren][if|paren kw][)|paren][ |][{|brace][1|brace num][ |brace][[|brace sq][if|brace sq "
     "kw][]|brace sq][ "
     "|brace][if|brace kw2][}|brace]/"},
    {"an empty match that would match again forever ends the line's parse", "t.empty",
     R"j({"patterns":[{"match":"(?=x)","name":"empty"},{"match":"x","name":"x"}]})j", "axa\nx\n", "[a|][xa|]/[x|]/"},
    {"a rule entered and left at one spot without advancing stays entered", "t.loop",
     R"j({"patterns":[{"begin":"(?=a)","end":"(?=a)|z","name":"loop"}]})j", "ab\nbz\nc\n", "[ab|loop]/[bz|loop]/[c|]/"},
};

TEST(GrammarEngine, FeaturesOfTheGrammarFormat) {
    // Refers to t.outer before that grammar is added, so its includes can only be resolved later.
    // Inside "[...]" the $base is the outermost grammar, t.outer, so "if" gets kw there, while
    // directly inside the braces it gets kw2. The include of "#none" finds nothing and must do no
    // harm.
    add_grammar("t.inner", R"j({"patterns":[{"match":"\\d+","name":"num"},
        {"begin":"\\[","end":"\\]","name":"sq","patterns":[{"include":"$base"}]},{"include":"t.outer#kw2"},{"include":"t.inner#none"}],
        "repository":{}})j");
    for (const Case& c : kCases) {
        std::string json = c.json;
        // The JSON ends in "}}}": the last brace closes the root and the one before it the
        // repository. Inserting one place before the last brace therefore puts kw2 beside kw,
        // inside the repository.
        if (std::string_view(c.scope) == "t.outer")
            json.insert(json.rfind('}') - 1, R"j(,"kw2":{"match":"\\bif\\b","name":"kw2"})j");
        // Both search modes are held to the same expected text, so reusing searches may not change
        // a result.
        for (SearchReuse reuse : {SearchReuse::reuse, SearchReuse::plain})
            EXPECT_EQ(trace(grammar(c.scope, json), c.text, reuse), c.expected) << c.what;
    }
}

TEST(GrammarEngine, BackReferencesAreEscapedBeforeCompiling) {
    // The captured text holds regex syntax; it must match literally.
    const RuleSet& rules = grammar("t.literal",
                                   R"j({"patterns":[{"begin":"\\[(=*)\\[","end":"\\]\\1\\]","name":"long"}]})j");
    // Group 1 captures "==", so the end needs "]==]": the "]=]" is passed over as content.
    EXPECT_EQ(trace(rules, "[==[ a ]=] ]==] b\n"), "[[==[ a ]=] ]==]|long][ b|]/");
    // Checks the escaping directly, on text where the dot, the star and the parentheses would
    // otherwise act as regex syntax.
    EXPECT_EQ(escape_for_pattern("a.b*(c)"), "a\\.b\\*\\(c\\)");
}

TEST(GrammarEngine, RunawayBacktrackingIsAParseErrorThatStopsTheRun) {
    // Exponential backtracking on the second line: without the retry limit
    // one search would take longer than any deadline.
    const RuleSet& rules = grammar("t.runaway", R"j({"patterns":[{"match":"^(\\w+\\s?)*$","name":"line"}]})j");
    // The 64 letters can be divided among the repeats of \w+ in exponentially many ways, and the
    // "!" makes each of them fail at $.
    const std::string text = "ok\n" + std::string(64, 'a') + "!\nok\n";
    std::atomic<bool> cancel{false};
    const auto started = std::chrono::steady_clock::now();
    auto result = highlight_lines("Runaway", rules, text, cancel, [] { return std::chrono::steady_clock::now(); });
    ASSERT_TRUE(result);
    // A parse error still returns a result, marked incomplete, with only the lines before the
    // failing one: here the first "ok". The last line is not tried.
    EXPECT_FALSE(result->complete);
    EXPECT_EQ(result->lines.size(), 1u);
    std::printf("runaway line stopped after %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
}

TEST(GrammarEngine, UnknownIncludesAndBadPatternsAreLeftOut) {
    // Four entries are unusable: two includes with no target, a match that does not compile, and a
    // begin whose end does not compile. The "<" in the trace has no scope, so bad2 is not entered
    // even though its begin is valid, and "ok" is still found by the last pattern.
    const RuleSet& rules = grammar("t.broken", R"j({"patterns":[{"include":"no.such.scope"},{"include":"#missing"},
        {"match":"(unclosed","name":"bad"},{"begin":"<","end":"(unclosed","name":"bad2"},{"match":"ok","name":"good"}]})j");
    EXPECT_EQ(trace(rules, "<ok\n"), "[<|][ok|good]/");
}

}  // namespace

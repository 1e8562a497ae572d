// Token classes of short snippets in the main languages, as the review view
// shows them: each token written as its text and class.
#include "syntax/highlight/highlight.hpp"
#include "tests/syntax/highlight/render.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace syntax::highlight;
using highlight_test::render;

// Runs whole snippets through highlight() and compares the rendered tokens with a stored text, so
// a change in a grammar, in the classes or in how lines are cut shows up as a text difference. The
// path picks the syntax, which is checked by name before the tokens are. The result holds only
// offsets and classes, so render() needs the same snippet text again to print each token. Plain
// text gets no token and is absent from the expected output, which makes a missing word there as
// meaningful as a listed one.
struct Snippet {
    const char* path;
    const char* syntax;
    const char* text;
    const char* expected;
};

// Each token reads as its text, "=", then its class, and a lone "|" closes each line. So
// "==punctuation" is the token "=", "!===punctuation" is "!==", and "|=punctuation" is a bar in
// the source, not a line end. A literal without "\n" goes on with the same output line in the next
// literal. Touching spans of one class form one token, as "(&" does in the Rust snippet. In the
// Markdown snippet the line inside the fence is coloured by the Rust rules, while the fence lines
// themselves give no token.
const Snippet kSnippets[] = {
    {"src/app.ts", "TypeScript",
     "import { x } from \"./x\";\n"
     "export class Box<T> extends Base {\n"
     "  private n: number = 0x1F; // count\n"
     "  get(k: string): T | null { return k instanceof Key ? this.m[k] : null; }\n"
     "}\n"
     "const f = async (a) => a + 1;\n",
     "import=keyword from=keyword \"./x\"=string ;=punctuation |\n"
     "export=keyword class=keyword Box=type T=type extends=keyword Base=type |\n"
     "private=keyword :=punctuation number=type ==punctuation 0x1F=number ;=punctuation // count=comment |\n"
     "get=function :=punctuation string=type :=punctuation T=type |=punctuation null=type return=keyword "
     "instanceof=keyword Key=type ?=punctuation .=punctuation :=punctuation null=keyword ;=punctuation |\n"
     "|\n"
     "const=keyword f=function ==punctuation async=keyword =>=punctuation +=punctuation 1=number ;=punctuation |\n"},
    {"lib/util.js", "JavaScript (Babel)",
     "/* util */\n"
     "function add(a, b = 2) {\n"
     "  if (typeof a !== 'number') throw new TypeError(`bad ${a}`);\n"
     "  return Math.max(a, b) * 1.5;\n"
     "}\n",
     "/* util */=comment |\n"
     "function=keyword add=function ,=punctuation ==punctuation 2=number |\n"
     "if=keyword typeof=keyword !===punctuation 'number'=string throw=keyword new=keyword TypeError=function `bad "
     "${a}`=string ;=punctuation |\n"
     "return=keyword .=punctuation max=function ,=punctuation *=punctuation 1.5=number ;=punctuation |\n"
     "|\n"},
    {"src/main.rs", "Rust",
     "use std::fmt;\n"
     "/// A point.\n"
     "pub struct Point { x: i32 }\n"
     "impl fmt::Display for Point {\n"
     "    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { write!(f, \"{}\", self.x) }\n"
     "}\n",
     "use=keyword std=type ::=punctuation ;=punctuation |\n"
     "/// A point.=comment |\n"
     "pub=keyword struct=keyword Point=type {=punctuation :=punctuation i32=type }=punctuation |\n"
     "impl=keyword fmt=type ::=punctuation Display=type for=keyword Point=type {=punctuation |\n"
     "fn=keyword fmt=function (&=punctuation ,=punctuation :=punctuation &=punctuation mut=keyword fmt=type "
     "::=punctuation Formatter=type )=punctuation ->=punctuation fmt=type ::=punctuation Result=type {=punctuation "
     "write!=function (=punctuation ,=punctuation \"{}\"=string ,=punctuation .=punctuation )=punctuation "
     "}=punctuation |\n"
     "}=punctuation |\n"},
    {"tool/run.py", "Python",
     "import os\n"
     "@dataclass\n"
     "class Job(Base):\n"
     "    def run(self, n=3):\n"
     "        return not n and f\"{n}\" or None  # done\n",
     "import=keyword |\n"
     "@dataclass=function |\n"
     "class=keyword Job=type Base=type :=punctuation |\n"
     "def=keyword run=function ,=punctuation ==punctuation 3=number :=punctuation |\n"
     "return=keyword not=keyword and=keyword f=keyword \"=string {=keyword }=keyword \"=string or=keyword None=keyword "
     "# done=comment |\n"},
    {"README.md", "Markdown",
     "# Title\n"
     "Some `code` and **bold** text.\n"
     "- item\n"
     "```rust\n"
     "let x = 1;\n"
     "```\n",
     "# Title=keyword |\n"
     "`code`=string |\n"
     "|\n"
     "|\n"
     "let=keyword ==punctuation 1=number ;=punctuation |\n"
     "|\n"},
};

TEST(HighlightGolden, SnippetsInTheMainLanguages) {
    // Never set, so each call must return a result; an empty one would mean a cancelled run.
    std::atomic<bool> cancel{false};
    for (const Snippet& s : kSnippets) {
        auto r = highlight(s.path, s.text, cancel);
        // Ends the whole test on failure, because the checks below dereference the result.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->syntax.value_or("null"), s.syntax) << s.path;
        // An incomplete run would hold fewer lines, so this tells a run cut short apart from wrong
        // tokens.
        EXPECT_TRUE(r->complete) << s.path;
        EXPECT_EQ(render(s.text, *r), s.expected) << s.path;
    }
}

}  // namespace

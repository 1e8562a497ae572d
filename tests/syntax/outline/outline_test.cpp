// The symbol outline of small files in each grammar: kinds, names, lines and
// nesting, plus the grammar choice, the size limits and cancellation.
#include "syntax/limits.hpp"
#include "syntax/outline/outline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace std::literals;
using syntax::outline::Grammar;
using syntax::outline::grammar_for_path;
using syntax::outline::outline_file;

// "kind name start-end", one line per symbol: a failure shows the whole outline.
std::vector<std::string> rendered(std::string_view path, std::string_view text) {
    // The flag is never set here, so a missing outline can't be a requested cancellation and
    // counts as a failure.
    std::atomic<bool> cancel{false};
    const auto symbols = outline_file(path, text, cancel);
    EXPECT_TRUE(symbols.has_value()) << path;
    std::vector<std::string> out;
    // EXPECT_TRUE records the failure but doesn't leave the function, so this return keeps the
    // loop from dereferencing an empty optional.
    if (!symbols) return out;
    for (const auto& s : *symbols) {
        // Start and end are both written even when equal, so a one-line symbol reads "function f
        // 9-9". Nesting isn't rendered as such; it shows in the ranges, as with "class Greeter
        // 1-7" followed by "method greet 2-4".
        out.push_back(std::string(kind_name(s.kind)) + " " + s.name + " " + std::to_string(s.start_line) + "-" +
                      std::to_string(s.end_line));
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(OutlineGrammar, ChosenByLowerCasedExtensionOfTheFileName) {
    struct Case {
        const char* path;
        std::optional<Grammar> grammar;
    };
    // "index.d.ts" and "a.ts.bak" fix the rule that just the last extension counts: the first ends
    // in ts and has a grammar, the second ends in bak and has none. "notes." has an empty
    // extension, which is treated like a missing one.
    const Case cases[] = {
        {"src/Main.java", Grammar::java},
        {"Types.TS", Grammar::typescript},
        {"index.d.ts", Grammar::typescript},
        {"a.mts", Grammar::typescript},
        {"a.cts", Grammar::typescript},
        {"ui/App.tsx", Grammar::tsx},
        {"app.jsx", Grammar::javascript},
        {"x.mjs", Grammar::javascript},
        {"x.cjs", Grammar::javascript},
        {"x.js", Grammar::javascript},
        {"stub.pyi", Grammar::python},
        {"a.py", Grammar::python},
        {"a.RS", Grammar::rust},
        {"main.go", Grammar::go},
        {"Program.Cs", Grammar::csharp},
        {".ts", Grammar::typescript},  // the part after the last "." is the extension
        {"Makefile", std::nullopt},
        {"notes.", std::nullopt},
        {"x.h", std::nullopt},
        {"src.ts/README", std::nullopt},  // a "." in a folder name does not count
        {"", std::nullopt},
        {"a.ts.bak", std::nullopt},
    };
    // The path is added to the message because the loop reports all rows from this one line.
    for (const auto& c : cases) EXPECT_EQ(grammar_for_path(c.path), c.grammar) << c.path;
}

TEST(OutlineGrammar, FilesWithoutGrammarHaveAnEmptyOutline) {
    // The text holds a class and functions that several grammars would list, so an empty outline
    // here can come from the path alone. rendered() also checks that the answer is an empty list
    // and not a cancelled one.
    for (const char* path : {"Makefile", "notes.", "x.h", "a.c"}) {
        EXPECT_EQ(rendered(path, "class A { void m() {} }\nfunction f() {}\n"), Lines{}) << path;
    }
}

TEST(OutlineLimits, BytesLinesAndLineLength) {
    using syntax::within_limits;
    // 99 bytes, 100 with the newline that the last case adds: far from any of the limits.
    const std::string line(99, 'a');
    // Lines of 16,384 bytes, the last one cut to give `size` bytes in all.
    const auto lines_of_bytes = [](std::size_t size) {
        // Whole lines are added until the text is at least `size` long, then the surplus is cut.
        // 2,097,152 is 128 * 16,384, so that case ends exactly on a newline; one byte more starts
        // a 129th line holding a single "a". Line length and line count stay within bounds, which
        // leaves the byte limit as the one under test.
        std::string s;
        while (s.size() < size) s += std::string(16'383, 'a') + "\n";
        s.resize(size);
        return s;
    };
    struct Case {
        const char* name;
        std::string text;
        bool within;
    };
    // The limits are inclusive, so most cases come in pairs: the largest text that passes and one
    // that is a single step over. A line's length includes its newline, and a CRLF line counts
    // both bytes: 16,383 + 2 is 16,385, one too many.
    const Case cases[] = {
        {"empty", "", true},
        {"only a newline", "\n", true},
        {"2,097,152 bytes", lines_of_bytes(2'097'152), true},
        {"2,097,153 bytes", lines_of_bytes(2'097'153), false},
        {"50,000 lines",
         [&] {
             std::string s;
             for (int i = 0; i < 50'000; ++i) s += "x\n";
             return s;
         }(),
         true},
        {"50,000 lines and a last piece",
         [&] {
             std::string s;
             for (int i = 0; i < 50'000; ++i) s += "x\n";
             // The "y" has no newline but still counts as a line, the 50,001st.
             return s + "y";
         }(),
         false},
        {"a line of 16,384 bytes with its newline", std::string(16'383, 'a') + "\nb", true},
        {"a line of 16,385 bytes with its newline", std::string(16'384, 'a') + "\nb", false},
        {"a last piece of 16,384 bytes", "a\n" + std::string(16'384, 'a'), true},
        {"a last piece of 16,385 bytes", "a\n" + std::string(16'385, 'a'), false},
        {"a CRLF line counts its \\r", std::string(16'383, 'a') + "\r\n", false},
        {"short lines", line + "\n" + line + "\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(within_limits(c.text), c.within) << c.name;
}

TEST(OutlineLimits, ATextOverTheLimitsHasAnEmptyOutline) {
    const std::string symbols = "class A {\n  m() {}\n}\n";
    // The comment line takes 3 + 16,400 + 1 = 16,404 bytes, over the line limit of 16,384. One
    // such line empties the whole outline, even though the symbols stand before it.
    EXPECT_EQ(rendered("a.ts", symbols + "// " + std::string(16'400, 'x') + "\n"), Lines{});
    // The padding lines are 1,004 bytes each, so the loop passes the byte limit after roughly
    // 2,100 lines. Neither the line count nor the line length is near its own limit, so the byte
    // count alone decides.
    std::string big = symbols;
    while (big.size() <= syntax::kMaxTextBytes) big += "// " + std::string(1'000, 'x') + "\n";
    EXPECT_EQ(rendered("a.ts", big), Lines{});
    // The counter-check: without padding the same source gives class A and method m, so the empty
    // outlines above are due to the limits and not to the source.
    EXPECT_EQ(rendered("a.ts", symbols).size(), 2u);
}

TEST(Outline, TypeScript) {
    const char* source = R"(export class Greeter {
  greet(name: string): string {
    return `hi ${name}`;
  }

  wave(): void {}
}

const f = (x: number) => x * 2;
const C = class {};
const n = 42;
let g;
interface Shape {
  area(): number;
}
type Id = string;
enum Color { Red, Green }
namespace NS {
  export function inner() {}
}
abstract class Base {
  abstract run(): void;
}
function* gen() {}
)";
    // Symbols come in source order, a container before its members. `n` and `g` are missing
    // because a variable is listed when its value is a function or class, as with `f` and `C`.
    // Signatures without a body, `area` and the abstract `run`, still count as methods.
    EXPECT_EQ(rendered("src/greeter.ts", source), (Lines{
                                                      "class Greeter 1-7",
                                                      "method greet 2-4",
                                                      "method wave 6-6",
                                                      "function f 9-9",
                                                      "class C 10-10",
                                                      "interface Shape 13-15",
                                                      "method area 14-14",
                                                      "type Id 16-16",
                                                      "enum Color 17-17",
                                                      "module NS 18-20",
                                                      "function inner 19-19",
                                                      "class Base 21-23",
                                                      "method run 22-22",
                                                      "function gen 24-24",
                                                  }));
}

TEST(Outline, TsxAndJavaScript) {
    // The markup in the function bodies has to parse as TSX. An arrow function assigned to a
    // constant is listed as a function under the constant's name.
    EXPECT_EQ(
        rendered("App.tsx", "export function App() {\n  return <div>hi</div>;\n}\nconst Button = () => <button />;\n"),
        (Lines{"function App 1-3", "function Button 4-4"}));

    // `named` gives one entry and `inner` none, so a named function expression isn't listed twice.
    // `obj` gets no entry of its own, but the method inside its value does, and `later` has no
    // value to list.
    const char* js = R"(function top() {}
class Animal {
  constructor() {}
  speak() {}
}
const handler = function () {};
const named = function inner() {};
const gen = function* () {};
const obj = { method() {} };
let later;
)";
    // A declarator is named by its own name; its value is walked into.
    EXPECT_EQ(rendered("lib/animal.mjs", js), (Lines{
                                                  "function top 1-1",
                                                  "class Animal 2-5",
                                                  "method constructor 3-3",
                                                  "method speak 4-4",
                                                  "function handler 6-6",
                                                  "function named 7-7",
                                                  "function gen 8-8",
                                                  "method method 9-9",
                                              }));
}

TEST(Outline, PythonNestsFunctionsAndClassesWithoutMethods) {
    const char* source = R"(class Outer:
    def method(self):
        def helper():
            pass
        return helper

    class Inner:
        pass


async def top():
    pass

@decorator
def decorated():
    pass
)";
    EXPECT_EQ(rendered("pkg/outer.py", source), (Lines{
                                                    "class Outer 1-8",
                                                    "function method 2-5",
                                                    "function helper 3-4",
                                                    "class Inner 7-8",
                                                    "function top 11-12",
                                                    "function decorated 15-16",
                                                }));
}

TEST(Outline, RustNamesImplementationsByTraitAndType) {
    // Two impl blocks for the same type, one with a trait and one without, check that their names
    // keep them apart. The last impl has type parameters on both the trait and the type.
    const char* source = R"(use std::fmt::{self, Display};

struct Point {
    x: i32,
}

impl Display for Point {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{}", self.x)
    }
}

impl Point {
    fn new() -> Self { Point { x: 0 } }
}

enum Shape { Circle }
trait Area { fn area(&self) -> f64; }
type Id = u32;
mod inner {
    pub fn f() {}
}
macro_rules! sq { ($x:expr) => { $x * $x }; }
union U { a: u32 }
impl<T> From<T> for Wrapper<T> {}
)";
    // The impl's own parameter list is left out of the name while the arguments stay: `impl<T>
    // From<T> for Wrapper<T>` becomes "impl From<T> for Wrapper<T>". Functions in impls and traits
    // are "function", with or without a body; a union is shown as a struct and a macro as a
    // function. The `use` line gives no entry.
    EXPECT_EQ(rendered("src/point.rs", source), (Lines{
                                                    "struct Point 3-5",
                                                    "impl Display for Point 7-11",
                                                    "function fmt 8-10",
                                                    "impl Point 13-15",
                                                    "function new 14-14",
                                                    "enum Shape 17-17",
                                                    "trait Area 18-18",
                                                    "function area 18-18",
                                                    "type Id 19-19",
                                                    "module inner 20-22",
                                                    "function f 21-21",
                                                    "function sq 23-23",
                                                    "struct U 24-24",
                                                    "impl From<T> for Wrapper<T> 25-25",
                                                }));
}

TEST(Outline, Go) {
    // Types are declared both alone and in a parenthesised group, since the two forms must give
    // the same kind of entry.
    const char* source = R"(package main

type Point struct {
	X int
}

type (
	ID    int
	Shape interface{ Area() float64 }
)

func (p Point) Norm() int {
	return p.X
}

func main() {}
)";
    EXPECT_EQ(rendered("cmd/main.go", source), (Lines{
                                                   "type Point 3-5",
                                                   "type ID 8-8",
                                                   "type Shape 9-9",
                                                   "method Norm 12-14",
                                                   "function main 16-16",
                                               }));
}

TEST(Outline, Java) {
    // The constructor bears the name of its class, so the two entries differ in kind and range
    // alone.
    const char* source = R"(package demo;

public class Main {
    private int x;

    public Main() {}

    public static void main(String[] args) {}

    interface Listener { void on(); }

    enum Level { LOW, HIGH }

    record Pair(int a, int b) {}

    @interface Marker {}
}
)";
    EXPECT_EQ(rendered("src/demo/Main.java", source), (Lines{
                                                          "class Main 3-17",
                                                          "constructor Main 6-6",
                                                          "method main 8-8",
                                                          "interface Listener 10-10",
                                                          "method on 10-10",
                                                          "enum Level 12-12",
                                                          "struct Pair 14-14",
                                                          "interface Marker 16-16",
                                                      }));
}

TEST(Outline, CSharpNamespaces) {
    // A file-scoped namespace is its own one-line declaration; what follows
    // it are its siblings in the tree.
    const char* file_scoped = R"(namespace Demo.App;

public class Widget
{
    public int Size { get; set; }

    public Widget() { }

    public void Draw()
    {
        void Local() { }
    }
}

struct Vec { }
record Person(string Name);
interface IShape { }
enum Kind { A, B }
)";
    EXPECT_EQ(rendered("Widget.cs", file_scoped), (Lines{
                                                      "module Demo.App 1-1",
                                                      "class Widget 3-13",
                                                      "property Size 5-5",
                                                      "constructor Widget 7-7",
                                                      "method Draw 9-12",
                                                      "method Local 11-11",
                                                      "struct Vec 15-15",
                                                      "struct Person 16-16",
                                                      "interface IShape 17-17",
                                                      "enum Kind 18-18",
                                                  }));
    EXPECT_EQ(rendered("Outer.cs", "namespace Outer\n{\n    class Inner { }\n}\n"),
              (Lines{"module Outer 1-4", "class Inner 3-3"}));
}

TEST(Outline, BrokenSourceStillYieldsTheSymbolsAroundTheErrors) {
    // An unclosed class and a missing initialiser.
    EXPECT_EQ(rendered("a.ts", "class A {\n  m() {\n    let x = ;\n  }\n  n() {}\n"),
              (Lines{"class A 1-5", "method m 2-4", "method n 5-5"}));
    // A NUL byte and undecodable bytes are only errors in the tree.
    EXPECT_EQ(rendered("a.js", "const a = 1;\0\nfunction after() {}\n"sv), (Lines{"function after 2-2"}));
    EXPECT_EQ(rendered("a.py", "def \xff\xfe():\n    pass\ndef ok():\n    pass\n"), (Lines{"function ok 3-4"}));
    // An empty file is a valid source without symbols: rendered() would report a failure if the
    // answer had no value.
    EXPECT_EQ(rendered("a.rs", ""), Lines{});
}

// A class of `count` methods, about four tree nodes a line.
std::string many_methods(int count) {
    std::string s = "class Big {\n";
    for (int i = 0; i < count; ++i)
        s += "  m" + std::to_string(i) + "(a: number) { return a + " + std::to_string(i) + "; }\n";
    return s + "}\n";
}

// Three answers are kept apart: no value when cancelled, an empty list when there's nothing to
// parse, and the full list otherwise. Callers can thus take any list they get as complete.
TEST(OutlineCancel, ASetFlagAnswersCancelledNeverAPartialList) {
    std::atomic<bool> cancel{true};
    // Too small for the parser to look at its progress callback: the walk's
    // first checkpoint sees the flag.
    EXPECT_FALSE(outline_file("a.ts", "function f() {}\n", cancel).has_value());
    // Large enough that the parse itself halts.
    EXPECT_FALSE(outline_file("big.ts", many_methods(5'000), cancel).has_value());
    // No grammar or over the limits: empty before any parse, so not cancelled.
    EXPECT_EQ(outline_file("Makefile", "all:\n", cancel), syntax::outline::Outline{});
    // One line of 20,000 bytes is over the line limit of 16,384, so the set flag makes no
    // difference.
    EXPECT_EQ(outline_file("a.ts", std::string(20'000, 'x'), cancel), syntax::outline::Outline{});

    // With the flag cleared, the same source that was cancelled above must give its full outline,
    // which rules out the size of the text as the cause of the missing value.
    cancel = false;
    const auto whole = outline_file("big.ts", many_methods(5'000), cancel);
    ASSERT_TRUE(whole.has_value());
    // 5,000 methods and the class itself.
    EXPECT_EQ(whole->size(), 5'001u);
    EXPECT_EQ(whole->back().name, "m4999");
    EXPECT_EQ(whole->back().start_line, 5'001u);
}

}  // namespace

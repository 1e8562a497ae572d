// file_symbols through the dispatcher: the outline of a file from each kind of
// source, the empty answers, the read's errors, and a cancelled outline.
#include "app/commands/groups.hpp"
#include "app/commands/review_symbols.hpp"
#include "git_core/blob/content.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

using app_test::Backend;
using app_test::Json;
using fixtures::TestRepo;

namespace {

// The base must be constructed first, since the review commands are added to the dispatcher it
// holds.
struct ReviewBackend : Backend {
    ReviewBackend() : Backend(false) { app::commands::register_review(*dispatcher); }
};

Json symbol_args(const TestRepo& repo, Json at, const std::string& path) {
    return {{"repo", repo.root().string()}, {"at", std::move(at)}, {"path", path}, {"opId", "s1"}};
}

constexpr const char* kGreeter = "export class Greeter {\n  greet() {}\n}\nconst f = () => 1;\n";
// The outline is a flat list in source order with lines counted from 1: the method follows its
// class as an entry of its own, and a constant holding an arrow function counts as a function.
constexpr const char* kGreeterOutline = R"([{"kind":"class","name":"Greeter","startLine":1,"endLine":3},)"
                                        R"({"kind":"method","name":"greet","startLine":2,"endLine":2},)"
                                        R"({"kind":"function","name":"f","startLine":4,"endLine":4}])";

// The file has three contents: the greeter in main's commit and the index, a function on side, and
// a class written over it in the working tree without being added. An answer from the wrong source
// therefore shows at once.
TEST(FileSymbolsCommand, OutlinesEverySourceAndAnswersEmptyOrTheReadError) {
    TestRepo repo;
    repo.commit("base", "src/greeter.ts", kGreeter);
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "src/greeter.ts", "function side() {}\n");
    repo.git({"checkout", "-q", "main"});
    repo.write("src/greeter.ts", "class Changed {}\n");
    repo.write("Makefile", "all:\n\techo\n");
    // The length of 11 takes in the NUL after the ten visible characters. That makes the expected
    // outline empty although the text before it declares a class.
    repo.write("bin.ts", std::string("class A {}\0", 11));
    // The class on the first line would give an entry, but a line of 16,400 characters makes the
    // whole outline empty, not a partial one.
    repo.write("long.ts", "class A {}\n" + std::string(16'400, 'x') + "\n");
    // Unlike the cases that answer an empty list, a file over the read cap passes on the read's
    // own error.
    repo.write("huge.ts", std::string(git_core::blob::kSizeCap + 1, 'x'));
    ReviewBackend b;
    const Json tree = {{"kind", "working-tree"}};
    struct Case {
        Json at;
        std::string path;
        bool ok;
        std::string want;  // the answer's JSON text
    } cases[] = {
        {{{"kind", "revision"}, {"rev", "HEAD"}}, "src/greeter.ts", true, kGreeterOutline},
        {{{"kind", "index"}}, "src/greeter.ts", true, kGreeterOutline},
        {{{"kind", "merge-base"}, {"a", "main"}, {"b", "side"}}, "src/greeter.ts", true, kGreeterOutline},
        {{{"kind", "revision"}, {"rev", "side"}},
         "src/greeter.ts",
         true,
         R"([{"kind":"function","name":"side","startLine":1,"endLine":1}])"},
        {tree, "src/greeter.ts", true, R"([{"kind":"class","name":"Changed","startLine":1,"endLine":1}])"},
        {tree, "Makefile", true, "[]"},
        {tree, "bin.ts", true, "[]"},
        {tree, "long.ts", true, "[]"},
        {tree, "huge.ts", false,
         R"({"code":"blob.too_large","message":"the file is 20971521 bytes, over the 20971520-byte limit"})"},
        {tree, "gone.ts", false, R"({"code":"refs.not_found","message":"ref working tree:gone.ts was not found"})"},
        {{{"kind", "revision"}, {"rev", "nope"}},
         "src/greeter.ts",
         false,
         R"({"code":"refs.not_found","message":"ref nope was not found"})"},
    };
    for (const auto& c : cases) {
        auto answer = b.call("file_symbols", symbol_args(repo, c.at, c.path));
        EXPECT_EQ(answer.ok, c.ok) << c.path << " " << c.at.dump();
        EXPECT_EQ(answer.value.dump(), c.want) << c.path << " " << c.at.dump();
    }
    // Checked after the loop, so it covers the outlines, the empty answers and the failed reads,
    // which all ran under this id.
    EXPECT_FALSE(b.registered("s1"));
}

// symbols is called directly, not through the dispatcher, so that its flag can be set before the
// work begins and the result does not depend on timing.
TEST(FileSymbolsCommand, ACancelledOutlineIsAnErrorNotAPart) {
    TestRepo repo;
    repo.commit("base", "a.py", "class A:\n    def f(self):\n        pass\n");
    Backend b(false);
    auto handle = b.state->repository(repo.root());
    ASSERT_TRUE(handle.has_value());
    const git_core::cli::CancelFlag cancelled{true};
    auto out = app::commands::review::symbols(**handle, git_core::blob::WorkingTree{}, "a.py", cancelled);
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(out.error().is<git_core::Cancelled>());
    const git_core::cli::ReadCancelFlag running{false};
    // The same call with a clear flag shows that the file does have an outline, with two entries,
    // the class A and its method f, so the error above came from the flag.
    out = app::commands::review::symbols(**handle, git_core::blob::WorkingTree{}, "a.py", running);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 2u);
}

}  // namespace

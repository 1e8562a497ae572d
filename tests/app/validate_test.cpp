/*
 * Runs tables of inputs through the argument validators and compares each refusal's code, message
 * and detail word for word. The builders repo, rev and ref bind a row's text to its validator in a
 * closure, and expect_cases runs the closures later. Absolute paths have a loop of their own,
 * since their validator also answers the normalised path. Rows that break two rules at once fix
 * which rule is reported.
 */
#include "app/validate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using app::Check;

struct Case {
    const char* label;
    std::function<Check()> run;
    std::string detail;  // empty: accepted
};

// Counts units, not bytes: 4096 times the two-byte \xC3\xA9 is 8192 bytes but 4096 characters,
// which is how the tests tell a character limit from a byte limit.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// `name` must be the argument name the rows' closures pass to the validator, because the refusal's
// message has to repeat it.
void expect_cases(const std::vector<Case>& cases, std::string_view name) {
    for (const auto& c : cases) {
        Check result = c.run();
        if (c.detail.empty()) {
            EXPECT_TRUE(result.has_value()) << c.label << ": " << (result ? "" : *result.error().detail);
            continue;
        }
        // Stops the whole table at the first row wrongly accepted, since there is no error to read
        // after it.
        ASSERT_FALSE(result.has_value()) << c.label;
        EXPECT_EQ(result.error().code, "ipc.invalid_argument") << c.label;
        EXPECT_EQ(result.error().message, "Invalid argument " + std::string(name)) << c.label;
        EXPECT_EQ(result.error().detail, c.detail) << c.label;
    }
}

// The text is captured by value: the closure runs only once the table is complete, long after this
// call has returned.
Case repo(const char* label, std::string path, std::string detail) {
    return {label, [path] { return app::validate_repo_path("path", path); }, std::move(detail)};
}

TEST(Validate, RepoPath) {
    const std::string dots = "a path with `.` or `..`";
    // `.` and `..` count only as whole components between either kind of slash, so `..b` passes. A
    // letter and a colon are absolute even with no slash after them, a digit and a colon are not.
    // The NUL row gives its length, as a plain literal would end at the NUL.
    expect_cases(
        {
            repo("empty", "", "an empty path"),
            repo("plain", "src/main.cpp", ""),
            repo("doubled slash", "src//main.cpp", ""),
            repo("trailing slash", "src/", ""),
            repo(".gitignore", "a/.gitignore", ""),
            repo("..a", "a/..b/c", ""),
            repo("middle dot", "a/./b", dots),
            repo("dots between backslashes", "a\\..\\b", dots),
            repo("one dot", ".", dots),
            repo("two dots", "..", dots),
            repo("leading slash", "/etc/passwd", "an absolute path"),
            repo("leading backslash", "\\x", "an absolute path"),
            repo("drive alone", "C:", "an absolute path"),
            repo("drive and name", "c:name", "an absolute path"),
            repo("digit colon", "1:name", ""),
            repo("absolute wins over dots", "/a/../b", "an absolute path"),
            repo("NUL", std::string("a\0b", 3), "a path with a NUL"),
            repo("4096 chars", repeat("a", 4096), ""),
            repo("4097 chars", repeat("a", 4097), "a path longer than 4096 characters"),
            repo("4096 two-byte chars", repeat("\xC3\xA9", 4096), ""),
            repo("4097 two-byte chars", repeat("\xC3\xA9", 4097), "a path longer than 4096 characters"),
        },
        "path");
}

TEST(Validate, RepoPathList) {
    auto list = [](std::vector<std::string> paths) {
        return [paths] { return app::validate_repo_paths("paths", paths); };
    };
    // The count is checked before the entries: 10001 empty strings would otherwise be refused as
    // an empty path. Among the entries the first bad one decides, so "/abs" hides the empty string
    // after it.
    expect_cases(
        {
            {"empty list", list({}), "empty"},
            {"10000 entries", list(std::vector<std::string>(10000, "a")), ""},
            {"10001 entries before any entry", list(std::vector<std::string>(10001, "")), "more than 10000 paths"},
            {"first failing entry decides", list({"ok", "/abs", ""}), "an absolute path"},
        },
        "paths");
}

Case rev(const char* label, std::string text, std::string detail) {
    return {label, [text] { return app::validate_rev("rev", text); }, std::move(detail)};
}

TEST(Validate, Rev) {
    // Blank text counts as empty, yet the dash is looked for at the very first character, so " -x"
    // passes. U+0085 takes two bytes in UTF-8, so control characters must be recognised by
    // character and not by byte.
    expect_cases(
        {
            rev("plain", "HEAD~2", ""),
            rev("empty", "", "empty"),
            rev("spaces only", "   ", "empty"),
            rev("space then dash", " -x", ""),
            rev("dash", "-x", "starts with a dash"),
            rev("200", repeat("a", 200), ""),
            rev("201", repeat("a", 201), "longer than 200 characters"),
            rev("DEL", "a\x7f", "a control character"),
            rev("U+0085", "a\xC2\x85", "a control character"),
            rev("tab inside", "a\tb", "a control character"),
        },
        "rev");
}

Case ref(const char* label, std::string text, std::string detail) {
    return {label, [text] { return app::validate_ref_name("name", text); }, std::move(detail)};
}

TEST(Validate, RefName) {
    const std::string component = "a component that is empty, starts with a dot or ends in .lock";
    // The no-break space row is split into two literals because `\xA0b` would be read as one hex
    // escape. A lone `@` shares its detail with the trailing slash and dot, and a leading slash is
    // reported as an empty component.
    expect_cases(
        {
            ref("one slash", "feature/x", ""),
            ref("@ at ends", "@a@", ""),
            ref("leading dash", "-x", "starts with a dash"),
            ref("tab is control, not space", "a\tb", "a control character"),
            ref("space", "a b", "a space"),
            ref("no-break space",
                "a\xC2\xA0"
                "b",
                "a space"),
            ref("two dots", "a..b", "`..` or `@{`"),
            ref("at brace", "a@{b", "`..` or `@{`"),
            ref("tilde", "a~1", "one of ~ ^ : ? * [ \\"),
            ref("backslash", "a\\b", "one of ~ ^ : ? * [ \\"),
            ref("trailing dot", "a.", "ends with a slash or a dot"),
            ref("trailing slash", "a/", "ends with a slash or a dot"),
            ref("only @", "@", "ends with a slash or a dot"),
            ref("plus", "+x", "starts with a plus"),
            ref("doubled slash", "a//b", component),
            ref("leading slash", "/a", component),
            ref("dot component", "a/.b", component),
            ref(".lock component", "a/b.lock", component),
            ref("only .lock", ".lock", component),
            ref("lock without dot", "block", ""),
        },
        "name");
}

TEST(Validate, AbsolutePath) {
    struct Abs {
        const char* input;
        const char* normal;  // nullptr: refused with `detail`
        const char* detail;
    };
    // Normalising drops doubled slashes, `.` and a trailing slash but keeps `..`, and the root
    // keeps its one slash. Drive and backslash forms, absolute to the repository path check above,
    // are refused here as not absolute.
    const Abs cases[] = {
        {"/home//me/./src/", "/home/me/src", nullptr},
        {"/home/me/../x", "/home/me/../x", nullptr},
        {"/", "/", nullptr},
        {"//", "/", nullptr},
        {"\\home\\me", nullptr, "not an absolute path"},
        {"relative", nullptr, "not an absolute path"},
        {"C:/src", nullptr, "not an absolute path"},
        {"", nullptr, "not an absolute path"},
        {"/a\x01", nullptr, "a control character"},
    };
    for (const auto& c : cases) {
        auto result = app::validate_absolute_path("folder", c.input);
        if (c.normal) {
            ASSERT_TRUE(result.has_value()) << c.input;
            EXPECT_EQ(*result, c.normal);
        } else {
            ASSERT_FALSE(result.has_value()) << c.input;
            EXPECT_EQ(result.error().detail, c.detail) << c.input;
            EXPECT_EQ(result.error().message, "Invalid argument folder");
        }
    }
    // The slash counts too: 1 + 4096 makes 4097 characters, one over the limit.
    auto long_path = app::validate_absolute_path("folder", "/" + repeat("a", 4096));
    ASSERT_FALSE(long_path.has_value());
    EXPECT_EQ(long_path.error().detail, "longer than 4096 characters");
}

}  // namespace

// Renames between two commits against git's exhaustive detection
// (`git diff -M50% -l0`): the same pairs with the same similarity.
#include "tests/fixtures/history.hpp"
#include "tests/git_core/diff/support.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

namespace {

using namespace diff_test;

// `count` numbered lines of a file named `tag`, each `eol`-ended.
std::string lines(std::string_view tag, int from, int count, std::string_view eol = "\n") {
    std::string out;
    for (int i = from; i < from + count; ++i) out += fmt::format("{} line {} of a longer text{}", tag, i, eol);
    return out;
}

struct RenameCase {
    std::string name;
    std::string old_path, old_content, new_path, new_content;
};

// new path -> (old path, similarity), from git's --raw -z.
std::map<std::string, std::pair<std::string, int>> git_renames(const std::string& raw) {
    std::map<std::string, std::pair<std::string, int>> out;
    std::vector<std::string> fields;
    for (std::size_t pos = 0; pos < raw.size();) {
        auto end = raw.find('\0', pos);
        fields.push_back(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    for (std::size_t i = 0; i + 1 < fields.size();) {
        std::string status = fields[i].substr(fields[i].rfind(' ') + 1);
        if (status[0] == 'R') {
            out[fields[i + 2]] = {fields[i + 1], std::stoi(status.substr(1))};
            i += 3;
        } else {
            i += 2;
        }
    }
    return out;
}

TEST(DiffRenames, PairsAndSimilarityAreGitsExhaustiveOnes) {
    std::string binary(3000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 % 251);
    std::string binary_edited = binary;
    binary_edited.replace(1000, 200, std::string(200, 'x'));
    const std::string shared = lines("shared", 0, 40);
    std::vector<RenameCase> cases = {
        {"unchanged", "a/same.c", lines("same", 0, 30), "b/same.c", lines("same", 0, 30)},
        {"a tenth rewritten", "a/tenth.c", lines("tenth", 0, 30), "b/tenth2.c",
         lines("tenth", 0, 27) + lines("TENTH", 27, 3)},
        {"lines added at the end", "a/grown.c", lines("grown", 0, 20), "b/grown.c", lines("grown", 0, 32)},
        {"just over half kept", "a/over.c", lines("over", 0, 21), "b/over.c",
         lines("over", 0, 11) + lines("OVER", 11, 10)},
        {"just under half kept", "a/under.c", lines("under", 0, 20), "b/under.c",
         lines("under", 0, 9) + lines("UNDER", 9, 11)},
        {"line ends from CRLF to LF", "a/crlf.c", lines("crlf", 0, 30, "\r\n"), "b/crlf.c", lines("crlf", 0, 30)},
        {"a binary file with bytes changed", "a/blob.bin", binary, "b/blob.bin", binary_edited},
        // Two added files want one source: the closer one takes it.
        {"the closer of two", "a/wanted.c", shared + lines("wanted", 0, 10), "b/closer.c",
         shared + lines("wanted", 0, 8)},
        {"the farther of two", "a/other.c", lines("other", 0, 50), "b/farther.c", shared + lines("far", 0, 20)},
    };
    // Many deleted files before the one that matches, in path order.
    fixtures::HistCommit old_side{"old"}, new_side{"new"};
    for (int i = 0; i < 1100; ++i)
        old_side.files[fmt::format("a/many/f{:04}.c", i)] = lines(fmt::format("many{}", i), 0, 12);
    cases.push_back({"the last of 1,100 deleted files", "z/last.c", lines("last", 0, 25), "b/last.c",
                     lines("last", 0, 24) + "changed\n"});
    for (const auto& c : cases) {
        old_side.files[c.old_path] = c.old_content;
        new_side.files[c.new_path] = c.new_content;
    }
    fixtures::TestRepo repo;
    auto ids = fixtures::import_history(repo, {{old_side, new_side}, {}});

    auto handle = open(repo.root());
    ASSERT_TRUE(handle);
    auto ours = collect(*handle, diff::CommitsTarget{ids.at("old"), ids.at("new")});
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    std::map<std::string, std::pair<std::string, int>> got;
    for (const auto& f : ours->files)
        if (f.status == git_core::ChangeKind::renamed) got[f.path] = {*f.old_path, f.similarity.value_or(0)};
    auto expected = git_renames(repo.git({"diff", "--raw", "-z", "-M50%", "-l0", ids.at("old"), ids.at("new")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto want = expected.find(c.new_path);
        auto have = got.find(c.new_path);
        ASSERT_EQ(have != got.end(), want != expected.end());
        if (want != expected.end()) {
            EXPECT_EQ(have->second, want->second);
        }
    }
    EXPECT_EQ(got, expected);
}

}  // namespace

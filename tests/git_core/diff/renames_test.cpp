// Renames between two commits against git's exhaustive detection
// (`git diff -M50% -l0`): the same pairs with the same similarity.
#include "tests/fixtures/history.hpp"
#include "tests/git_core/diff/support.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace {

using namespace diff_test;

// `count` numbered lines of a file named `tag`, each `eol`-ended.
std::string lines(std::string_view tag, int from, int count, std::string_view eol = "\n") {
    // A line depends only on tag, number and ending, so calls with one tag and overlapping ranges
    // share those lines byte for byte: 0 to 27 is an exact prefix of 0 to 30. A tag in capitals
    // gives lines of the same length that match none of them.
    std::string out;
    for (int i = from; i < from + count; ++i) out += fmt::format("{} line {} of a longer text{}", tag, i, eol);
    return out;
}

// All of these go into one pair of commits, so paths must differ between cases, and contents too
// unless two cases are meant to compete.
struct RenameCase {
    std::string name;
    std::string old_path, old_content, new_path, new_content;
};

// new path -> (old path, similarity), from git's --raw -z.
std::map<std::string, std::pair<std::string, int>> git_renames(const std::string& raw) {
    std::map<std::string, std::pair<std::string, int>> out;
    std::vector<std::string> fields;
    // With -z each field ends in a NUL, the last one too, so the position lands exactly on the
    // size after the final field and the loop stops.
    for (std::size_t pos = 0; pos < raw.size();) {
        auto end = raw.find('\0', pos);
        fields.push_back(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    for (std::size_t i = 0; i + 1 < fields.size();) {
        // The first field of an entry holds modes, ids and status separated by spaces. The word
        // after the last space is the status, such as "M" or "R086".
        std::string status = fields[i].substr(fields[i].rfind(' ') + 1);
        if (status[0] == 'R') {
            // A rename is followed by two paths, old then new, so it takes three fields where
            // other entries take two. The score is read in base ten: "086" gives 86.
            out[fields[i + 2]] = {fields[i + 1], std::stoi(status.substr(1))};
            i += 3;
        } else {
            i += 2;
        }
    }
    return out;
}

TEST(DiffRenames, PairsAndSimilarityAreGitsExhaustiveOnes) {
    // The pattern includes zero bytes, which is what makes git take the content for binary.
    // Overwriting 200 of 3,000 bytes in place keeps the size and leaves most of the content to
    // match.
    std::string binary(3000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 % 251);
    std::string binary_edited = binary;
    binary_edited.replace(1000, 200, std::string(200, 'x'));
    const std::string shared = lines("shared", 0, 40);
    // The two cases around one half sit close to the 50% limit: 11 of 21 lines kept is about 52%,
    // 9 of 20 about 44% by bytes. In the competing pair, a/other.c has nothing in common with
    // b/farther.c, whose real source is a/wanted.c, so that case can end without a rename.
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
    // Zero padding makes path order equal to number order, and "a/many/" sorts before "z/", so the
    // real source comes after all of these. Each file has its own tag and so shares no line with
    // the added files.
    for (int i = 0; i < 1100; ++i)
        old_side.files[fmt::format("a/many/f{:04}.c", i)] = lines(fmt::format("many{}", i), 0, 12);
    // One changed line rules out a match by equal object ids, so this pair has to be found by
    // scoring contents.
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
    // Keyed by new path like the map from git, so that the two can be compared directly.
    std::map<std::string, std::pair<std::string, int>> got;
    for (const auto& f : ours->files)
        if (f.status == git_core::ChangeKind::renamed) got[f.path] = {*f.old_path, f.similarity.value_or(0)};
    auto expected = git_renames(repo.git({"diff", "--raw", "-z", "-M50%", "-l0", ids.at("old"), ids.at("new")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto want = expected.find(c.new_path);
        auto have = got.find(c.new_path);
        // Some cases rightly have no rename, so agreement on absence counts as a pass. The check
        // also guards the lookups below, which may be used only when both sides found an entry.
        ASSERT_EQ(have != got.end(), want != expected.end());
        if (want != expected.end()) {
            EXPECT_EQ(have->second, want->second);
        }
    }
    // Comparing the whole maps also catches a rename that belongs to no case, such as a false
    // pairing among the 1,100 deleted files.
    EXPECT_EQ(got, expected);
}

// Every entry of git's --raw -z as "<status> <path>" or "R<score> <old> <new>".
std::set<std::string> git_entries(const std::string& raw) {
    // The fields are cut as in git_renames, but additions, deletions and modifications are kept as
    // well, so a source that one side leaves unpaired shows up as a difference.
    std::vector<std::string> fields;
    for (std::size_t pos = 0; pos < raw.size();) {
        auto end = raw.find('\0', pos);
        fields.push_back(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    std::set<std::string> out;
    for (std::size_t i = 0; i + 1 < fields.size();) {
        std::string status = fields[i].substr(fields[i].rfind(' ') + 1);
        if (status[0] == 'R') {
            // The status goes in as git prints it, with its three-digit score.
            out.insert(fmt::format("{} {} {}", status, fields[i + 1], fields[i + 2]));
            i += 3;
        } else {
            out.insert(fmt::format("{} {}", status, fields[i + 1]));
            i += 2;
        }
    }
    return out;
}

// Builds the same strings as git_entries from the engine's records. The score is padded to three
// digits, so 86 becomes "R086" as in git's output; without the padding equal renames would compare
// unequal. Being sets, the two sides are compared without regard to order.
std::set<std::string> our_entries(const std::vector<git_core::FileDiff>& files) {
    std::set<std::string> out;
    for (const auto& f : files) {
        if (f.status == git_core::ChangeKind::renamed) {
            out.insert(fmt::format("R{:03} {} {}", f.similarity.value_or(0), f.old_path.value_or(""), f.path));
        } else {
            out.insert(fmt::format("{} {}", letter(f.status), f.path));
        }
    }
    return out;
}

// The paths git's --numstat -z counts as binary ("-" for its lines).
std::set<std::string> git_binary_paths(const std::string& numstat) {
    std::set<std::string> out;
    // A plain record is "added, tab, deleted, tab, path" and a NUL. For a rename the path part is
    // empty, and the old and new paths follow as two more NUL-ended fields.
    for (std::size_t pos = 0; pos < numstat.size();) {
        auto end = numstat.find('\0', pos);
        std::string record = numstat.substr(pos, end - pos);
        pos = end + 1;
        std::string path = record.substr(record.rfind('\t') + 1);
        if (path.empty()) {  // a rename: the old and the new path follow
            // The first step skips the old path. The new one is kept because the engine's records
            // are also listed by their new path.
            pos = numstat.find('\0', pos) + 1;
            auto next = numstat.find('\0', pos);
            path = numstat.substr(pos, next - pos);
            pos = next + 1;
        }
        // The record was copied before the position moved on, so this test still sees the line
        // counts of a rename.
        if (record.starts_with("-\t")) out.insert(path);
    }
    return out;
}

// Unlike RenameCase, each of these gets a repository of its own, so the same contents and paths
// may return in several cases.
struct PairingCase {
    std::string name;
    std::map<std::string, std::string> old_files, new_files;
    std::map<std::string, std::string> work_edits{};  // new files changed again in the work tree, unstaged
};

// The pairing where candidates compete, between two commits, in the index
// and in the work tree: the entries of `git diff -M50% -l0`.
TEST(DiffRenames, PairingIsGitsWhereCandidatesCompete) {
    // The tail is 60 bytes against 4 for the two short lines, which differ in case. Whether it is
    // counted therefore decides alone whether the pair reaches 50%.
    const std::string tail = "this last line is the longest of the file and has no newline";
    // These 60 shared lines put candidates above the limit; the lines added to them set the
    // ranking. With 40 lines of their own each, p.txt and q.txt tie exactly against r.txt.
    const std::string half = lines("half", 0, 60);
    std::map<std::string, std::string> folder_old, folder_new;
    for (int i = 0; i < 40; ++i) {
        std::string name = fmt::format("f{:02}.c", i);
        folder_old["src/core/" + name] = lines(name, 0, 10 + i);
        folder_new["lib/core/" + name] = lines(name, 0, 10 + i);
    }
    // One destination now has two sources of equal content, src/core/LICENSE and docs/COPYING, and
    // the shared file name has to settle it.
    folder_old["src/core/LICENSE"] = folder_new["lib/core/LICENSE"] = lines("license", 0, 8);
    folder_old["docs/COPYING"] = lines("license", 0, 8);  // the same content under another name, deleted
    // The explicit length keeps the zero bytes; built from the bare literal, the string would end
    // after "PNG".
    folder_old["src/core/logo.png"] = folder_new["lib/core/logo.png"] = std::string("\x89PNG\0\0\x01", 7);
    // This file is moved and edited in one commit, so unlike its neighbours it cannot pair by
    // equal content.
    folder_new["lib/core/f07.c"] += "one line more\n";
    // In the file name case y/foo.txt shares 60 of 75 lines with x/foo.txt and y/bar.txt shares
    // 74, yet the name wins. In the reordered case a.txt has the lines of c.txt in another order
    // and sorts before the identical b.txt, so going by score and order alone would choose
    // wrongly.
    std::vector<PairingCase> cases = {
        {"a last line without newline is not a span", {{"old.txt", "a\nb\n" + tail}}, {{"new.txt", "A\nB\n" + tail}}},
        {"a last line without newline scored as git does",
         {{"old.txt", "a\nb\nc\nd\ne\nf"}},
         {{"new.txt", "A\nB\nc\nd\ne\nf"}}},
        {"two sources with equal scores for one destination: the first",
         {{"p.txt", half + lines("p", 0, 40)}, {"q.txt", half + lines("q", 0, 40)}},
         {{"r.txt", half + lines("r", 0, 40)}}},
        {"a file name only one source and one destination have, over a better score",
         {{"x/foo.txt", half + lines("foo", 0, 15)}},
         {{"y/foo.txt", half + lines("other", 0, 15)}, {"y/bar.txt", half + lines("foo", 0, 14)}}},
        {"equal contents before a reordered copy that scores 100",
         {{"a.txt", lines("r", 10, 10) + lines("r", 0, 10)}, {"b.txt", lines("r", 0, 20)}},
         {{"c.txt", lines("r", 0, 20)}}},
        {"equal contents: the source of the same file name first",
         {{"a/one.txt", lines("same", 0, 20)}, {"b/two.txt", lines("same", 0, 20)}},
         {{"c/two.txt", lines("same", 0, 20)}, {"d/three.txt", lines("same", 0, 20)}}},
        {"a moved folder", folder_old, folder_new, {{"lib/core/f03.c", lines("f03.c", 0, 12) + "work\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TestRepo repo;
        for (const auto& [path, content] : c.old_files) repo.write(path, content);
        std::string old_id = repo.commit("old");
        // The old files must be gone before the second commit, or there would be no deletions to
        // serve as rename sources.
        for (const auto& [path, content] : c.old_files) std::filesystem::remove(repo.root() / path);
        for (const auto& [path, content] : c.new_files) repo.write(path, content);
        std::string new_id = repo.commit("new");
        // HEAD goes back to the old commit while index and work tree keep the new content, so all
        // three variants below see the same change.
        repo.git({"reset", "-q", "--soft", old_id});
        // Written last and left unstaged, so the edit reaches the work tree variant and not the
        // other two.
        for (const auto& [path, content] : c.work_edits) repo.write(path, content);

        auto handle = open(repo.root());
        ASSERT_TRUE(handle);
        const std::vector<std::string> git_args = {"diff", "--raw", "-z", "-M50%", "-l0"};
        // Ties a target of the engine to the git arguments that ask for the same comparison.
        struct Variant {
            std::string name;
            diff::DiffTarget target;
            std::vector<std::string> args;
        };
        std::vector<Variant> variants = {{"commits", diff::CommitsTarget{old_id, new_id}, {old_id, new_id}},
                                         {"index", diff::IndexTarget{}, {"--cached"}},
                                         {"work tree", diff::WorkingTreeTarget{diff::BaseHead{}}, {"HEAD"}}};
        for (const auto& v : variants) {
            SCOPED_TRACE(v.name);
            auto ours = collect(*handle, v.target);
            ASSERT_TRUE(ours.has_value()) << ours.error().message();
            std::vector<std::string> args = git_args;
            args.insert(args.end(), v.args.begin(), v.args.end());
            EXPECT_EQ(our_entries(ours->files), git_entries(repo.git(args)));
            std::set<std::string> binary;
            for (const auto& f : ours->files)
                if (f.is_binary) binary.insert(f.path);
            // Position 1 holds "--raw". Replacing it changes the output form and keeps the rename
            // options, so the binary paths come from the same pairing.
            args[1] = "--numstat";
            EXPECT_EQ(binary, git_binary_paths(repo.git(args)));
        }
    }
}

}  // namespace

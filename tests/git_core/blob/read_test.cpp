/*
 * Reads files out of throwaway git repositories through four kinds of source (working tree, index,
 * revision, merge base) and checks the text, key or exact error that comes back. Most tests build
 * history with the git command line, open a handle on the result, then pass a source and a path to
 * outcome, which folds text, binary content and errors into one comparable string. The order of
 * set-up matters: some tests change the repository after the handle is open, to check that the
 * same handle sees the new state. The last tests damage the object store and expect a
 * corrupt-object error instead of a missing file or a hang.
 */
#include "git_core/blob/read.hpp"
#include "git_core/blob/read_text.hpp"
#include "git_core/blob/working_tree.hpp"
#include "git_core/repository/resolve.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>

using namespace git_core;
using blob::BlobAt;
using fixtures::TestRepo;
namespace fs = std::filesystem;

namespace {

// A failed open is recorded without stopping the test and yields null, so each caller asserts the
// handle before it dereferences it.
std::shared_ptr<Repository> open_handle(const fs::path& root) {
    auto h = open_repository(root);
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    return h ? *h : nullptr;
}

// Stays false for the whole run, so no read in these tests is asked to stop.
const git_core::cli::ReadCancelFlag kGoOn{false};

// The text read, or the error's message.
std::string outcome(const Repository& handle, const BlobAt& at, const std::string& path) {
    auto r = blob::read(handle, at, path, kGoOn);
    if (!r) return "error: " + r.error().message();
    // Relies on content without text carrying its base64 form; the prefix keeps such a result from
    // matching a plain text expectation.
    return r->text ? *r->text : "binary: " + *r->bytes;
}

const BlobAt kTree = blob::WorkingTree{};
const BlobAt kIndex = blob::Index{};
const BlobAt kHead = blob::Revision{"HEAD"};

// An empty optional means the path is refused. Both slashes separate, and empty and "." parts are
// dropped, so a\b//c/./d/ gives a, b, c, d, while a path with no part left is refused. A part
// equal to .git in any letter case is refused at any depth, but .gitignore passes because the
// whole part is compared.
TEST(WorkingTreeComponents, RefusalsBeforeAnyDiskAccess) {
    using Parts = std::vector<std::string_view>;
    struct Case {
        std::string path;
        std::optional<Parts> want;
    } cases[] = {
        {"../x.txt", std::nullopt},
        {"a/../x.txt", std::nullopt},
        {"C:\\x.txt", std::nullopt},
        {"c:x.txt", std::nullopt},
        {"\\x.txt", std::nullopt},
        {"/x.txt", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {".git/config", std::nullopt},
        {".GIT/HEAD", std::nullopt},
        {".Git", std::nullopt},
        {"./.git/config", std::nullopt},
        {"sub/.git/config", std::nullopt},
        {"sub/./.Git\\HEAD", std::nullopt},
        {"", std::nullopt},
        {"//", std::nullopt},
        {".", std::nullopt},
        {std::string("a.txt\0.md", 9), std::nullopt},
        {".gitignore", Parts{".gitignore"}},
        {"sub/.gitmodules", Parts{"sub", ".gitmodules"}},
        {"./in.txt", Parts{"in.txt"}},
        {"a\\b//c/./d/", Parts{"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) EXPECT_EQ(blob::working_tree_components(c.path), c.want) << c.path;
}

// Both branches leave src/a.txt as the base commit wrote it, so all four sources hold the same
// three bytes and must agree on the key. The hex half equals the one expected for a.txt in the
// content key test, since it depends on the text and not on the path.
TEST(BlobRead, OneFileFromEverySourceHasOneKey) {
    TestRepo repo;
    repo.commit("base", "src/a.txt", "abc");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "other.txt", "x");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "more.txt", "y");
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    const BlobAt sources[] = {kTree, kIndex, kHead, blob::MergeBase{"main", "side"}};
    for (const auto& at : sources) {
        auto text = blob::read_text(*handle, at, "src/a.txt", kGoOn);
        ASSERT_TRUE(text) << blob::log_text(at) << ": " << text.error().message();
        ASSERT_TRUE(*text) << blob::log_text(at);
        EXPECT_EQ((*text)->text, "abc");
        EXPECT_EQ((*text)->key, "src/a.txt:ef09e0f4895a251d");
    }
    // Binary content gives no key.
    repo.write("bin.dat", std::string("\0\1\2", 3));
    // bin.dat is never committed, which is enough for a working tree read. The call succeeds with
    // an empty optional, so callers must tell "not text" apart from an error.
    auto binary = blob::read_text(*handle, kTree, "bin.dat", kGoOn);
    ASSERT_TRUE(binary);
    EXPECT_FALSE(*binary);
}

// The cap is inclusive: 20971520 bytes (20 * 1024 * 1024) are read and one more byte is refused.
TEST(BlobRead, SizeCapFromEverySource) {
    TestRepo repo;
    repo.write("exact.txt", std::string(blob::kSizeCap, 'a'));
    repo.write("over.txt", std::string(blob::kSizeCap + 1, 'a'));
    repo.commit("big");
    // side starts at the same commit as main, so that commit is their merge base and holds both
    // files.
    repo.git({"branch", "side"});
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    const BlobAt sources[] = {kTree, kIndex, kHead, blob::MergeBase{"main", "side"}};
    for (const auto& at : sources) {
        auto exact = blob::read(*handle, at, "exact.txt", kGoOn);
        ASSERT_TRUE(exact) << blob::log_text(at) << ": " << exact.error().message();
        EXPECT_EQ(exact->size, blob::kSizeCap);
        EXPECT_EQ(exact->text->size(), blob::kSizeCap);
        EXPECT_EQ(outcome(*handle, at, "over.txt"), "error: the file is 20971521 bytes, over the 20971520-byte limit")
            << blob::log_text(at);
    }
}

TEST(BlobRead, AFileThatGrowsAfterItsSizeCheckIsNotReadPastTheCap) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "f", std::string(11, 'x'));
    // Calling the capped read directly on 11 bytes with a limit of 10 stands for a file that
    // passed an earlier size check and then grew. The second argument is the name used in errors,
    // separate from the path that is opened.
    auto grown = blob::read_file_capped(dir / "f", "f", 10);
    ASSERT_FALSE(grown);
    ASSERT_TRUE(grown.error().is<BlobTooLarge>());
    EXPECT_EQ(grown.error().as<BlobTooLarge>()->size, 11u);
    EXPECT_EQ(grown.error().as<BlobTooLarge>()->limit, 10u);
    // With the limit equal to the length the whole file comes back, so the limit itself is
    // allowed.
    EXPECT_EQ(blob::read_file_capped(dir / "f", "f", 11), std::string(11, 'x'));
    // Gone between the metadata test and the read.
    auto gone = blob::read_file_capped(dir / "gone", "sub/gone", 10);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "ref working tree:sub/gone was not found");
}

// No link is followed: a link reads as its target text, as git records it,
// and a path through a linked folder (or into a git folder) is refused.
TEST(BlobRead, WorkingTreeStaysInsideTheRoot) {
    TestRepo repo;
    repo.commit("first", "in.txt", "inside");
    // Lies beside the repository root, so its content must not appear in any result below.
    fixtures::write_file(repo.base() / "outside.txt", "secret");
    fs::create_directory(repo.root() / "dir");
    fs::create_symlink(repo.base() / "outside.txt", repo.root() / "out-link");
    fs::create_symlink(repo.root() / "in.txt", repo.root() / "dir" / "in-link");
    fs::create_symlink(repo.base(), repo.root() / "up");
    // The link's own name is allowed although its target is in the git folder: reading it returns
    // the target's characters and opens nothing there.
    fs::create_symlink(".git/config", repo.root() / "config-link");
    fs::create_symlink(".", repo.root() / "self");
    fs::create_symlink(".git", repo.root() / "git-link");
    // Opening a FIFO for reading normally blocks until a writer appears, so it has to be turned
    // away as not a regular file.
    fixtures::make_fifo(repo.root() / "pipe");
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    const std::pair<std::string, std::string> cases[] = {
        {"./in.txt", "inside"},
        {"dir/in-link", (repo.root() / "in.txt").string()},
        {"dir\\in-link", (repo.root() / "in.txt").string()},
        {"out-link", (repo.base() / "outside.txt").string()},
        {"config-link", ".git/config"},
        {"self", "."},
        {"up/outside.txt", "error: ref working tree:up/outside.txt was not found"},
        {"self/in.txt", "error: ref working tree:self/in.txt was not found"},
        {"self/.git/config", "error: ref working tree:self/.git/config was not found"},
        {"git-link/config", "error: ref working tree:git-link/config was not found"},
        {"in.txt/x", "error: ref working tree:in.txt/x was not found"},
        {"dir", "error: ref working tree:dir was not found"},
        {"missing.txt", "error: ref working tree:missing.txt was not found"},
        {"pipe", "error: ref working tree:pipe was not found"},
        {"../outside.txt", "error: ref working tree:../outside.txt was not found"},
        {".git/config", "error: ref working tree:.git/config was not found"},
        {"./.git/config", "error: ref working tree:./.git/config was not found"},
        {".GIT/HEAD", "error: ref working tree:.GIT/HEAD was not found"},
        {"C:\\x.txt", "error: ref working tree:C:\\x.txt was not found"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(outcome(*handle, kTree, path), want) << path;
    // Each link reads as the blob git makes of it.
    for (std::string link : {"dir/in-link", "out-link", "config-link", "self", "up"}) {
        // git add stores a link's target text as a blob, and ":" plus the path names that staged
        // entry, so git itself supplies the expected value. This also covers up, a link to a
        // folder outside the root.
        repo.git({"add", "--", link});
        EXPECT_EQ(outcome(*handle, kTree, link), repo.git({"cat-file", "blob", ":" + link})) << link;
    }
}

TEST(BlobRead, UnreadableFileNamesTheSystemError) {
    // Root bypasses permission bits, so the read would succeed and the test would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    TestRepo repo;
    repo.write("locked.txt", "x");
    fs::permissions(repo.root() / "locked.txt", fs::perms::none);
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    auto r = blob::read(*handle, kTree, "locked.txt", kGoOn);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // file locked.
    fs::permissions(repo.root() / "locked.txt", fs::perms::owner_all);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "could not read locked.txt: Permission denied");
    // The detail carries the system's words alone, while the message also names the file.
    EXPECT_EQ(r.error().detail(), "Permission denied");
}

TEST(BlobRead, IndexAndRevisionLookups) {
    TestRepo repo;
    repo.write("src/main.rs", "fn main() {}\n");
    repo.write("README.md", "readme\n");
    std::string head = repo.commit("first");
    // A submodule link, staged and committed without a checkout.
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + head + ",mod"});
    repo.git({"commit", "-q", "-m", "submodule"});
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    // An index lookup takes the path exactly as given: a backslash, another letter case, a leading
    // "./" or a leading "/" all miss. A revision lookup accepts the backslash as a separator. When
    // the revision itself does not resolve, the error names it without the path. The explicit
    // lengths 6 and 31 keep the embedded NUL in the strings.
    const std::tuple<BlobAt, std::string, std::string> cases[] = {
        {kIndex, "src/main.rs", "fn main() {}\n"},
        {kIndex, "src\\main.rs", "error: ref index:src\\main.rs was not found"},
        {kHead, "src\\main.rs", "fn main() {}\n"},
        {kIndex, "readme.md", "error: ref index:readme.md was not found"},
        {kIndex, "./README.md", "error: ref index:./README.md was not found"},
        {kIndex, "/README.md", "error: ref index:/README.md was not found"},
        {kIndex, "mod", "error: ref index:mod was not found"},
        {kHead, "mod", "error: ref HEAD:mod was not found"},
        {kHead, "src", "error: ref HEAD:src was not found"},
        {kHead, "../README.md", "error: ref HEAD:../README.md was not found"},
        {kHead, "nothing.txt", "error: ref HEAD:nothing.txt was not found"},
        {blob::Revision{"HEAD~1"}, "README.md", "readme\n"},
        {blob::Revision{"nope"}, "README.md", "error: ref nope was not found"},
        {blob::Revision{std::string("HEAD\0x", 6)}, "README.md", std::string("error: ref HEAD\0x was not found", 31)},
    };
    for (const auto& [at, path, want] : cases)
        EXPECT_EQ(outcome(*handle, at, path), want) << blob::log_text(at) << " " << path;
}

TEST(BlobRead, IndexThatMatchesWithoutCase) {
    TestRepo repo;
    // Set before the handle is opened, so the handle sees the setting from the start; the lookup
    // must still tell README.md from readme.md.
    repo.git({"config", "core.ignorecase", "true"});
    repo.commit("first", "README.md", "readme\n");
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    EXPECT_EQ(outcome(*handle, kIndex, "README.md"), "readme\n");
    EXPECT_EQ(outcome(*handle, kIndex, "readme.md"), "error: ref index:readme.md was not found");
}

TEST(BlobRead, IndexIsReadAgainFromDisk) {
    TestRepo repo;
    repo.commit("first", "a.txt", "one\n");
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    // This first read gives the handle a chance to hold on to the index, so the read after the
    // next git add would expose a stale copy.
    EXPECT_EQ(outcome(*handle, kIndex, "a.txt"), "one\n");
    repo.write("a.txt", "two\n");
    repo.git({"add", "a.txt"});
    EXPECT_EQ(outcome(*handle, kIndex, "a.txt"), "two\n");
    // A conflicted path has no stage-0 entry.
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit("other", "a.txt", "other\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "a.txt", "main\n");
    // Both branches changed the line "one" of the first commit, so the merge stops on a conflict
    // and git exits with a failure status, which is the wanted result here. The index then holds
    // a.txt at stages 1 to 3 only.
    fixtures::git_result(repo.root(), {"merge", "-q", "other"});
    EXPECT_EQ(outcome(*handle, kIndex, "a.txt"), "error: ref index:a.txt was not found");
    // Without an index file nothing is staged.
    fs::remove(repo.root() / ".git" / "index");
    EXPECT_EQ(outcome(*handle, kIndex, "a.txt"), "error: ref index:a.txt was not found");
}

TEST(BlobRead, MergeBaseSource) {
    TestRepo repo;
    repo.commit("base", "f.txt", "base\n");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "f.txt", "side\n");
    repo.git({"checkout", "-q", "main"});
    std::string tip = repo.commit("main", "f.txt", "main\n");
    // An orphan branch starts without a parent, so its commit shares no ancestor with main and no
    // merge base exists.
    repo.git({"checkout", "-q", "--orphan", "alone"});
    repo.commit("alone", "f.txt", "alone\n");
    repo.git({"checkout", "-q", "main"});
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    EXPECT_EQ(outcome(*handle, blob::MergeBase{"main", "side"}, "f.txt"), "base\n");
    // The read leaves its merge base on the handle, keyed by resolved commit ids: a is the tip of
    // main, the left side of the request.
    auto memo = handle->remembered_merge_base();
    ASSERT_TRUE(memo);
    EXPECT_EQ(oid_text(memo->a), tip);
    // The merge base was found but lacks the file, so the error names the pair with three dots and
    // the path. When a side does not resolve, the error names that side alone.
    EXPECT_EQ(outcome(*handle, blob::MergeBase{"main", "side"}, "g.txt"), "error: ref main...side:g.txt was not found");
    EXPECT_EQ(outcome(*handle, blob::MergeBase{"main", "alone"}, "f.txt"),
              "error: main and alone have unrelated histories");
    EXPECT_EQ(outcome(*handle, blob::MergeBase{"main", "nope"}, "f.txt"), "error: ref nope was not found");
}

}  // namespace

namespace {

TEST(BlobRead, ALostObjectIsACorruptRepository) {
    TestRepo repo;
    repo.commit("first", "a.txt", "lost\n");
    std::string id = repo.rev("HEAD:a.txt");
    // A loose object lives in a folder named by the first two hex digits of its id, in a file
    // named by the rest.
    fs::remove(repo.root() / ".git" / "objects" / id.substr(0, 2) / id.substr(2));
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    // The index and the commit's tree still name the blob, so the path lookup succeeds and the
    // failure comes from fetching the object. It must be reported as corruption with the blob's
    // id, not as a missing path.
    for (const BlobAt& at : {kIndex, kHead}) {
        auto r = blob::read(*handle, at, "a.txt", kGoOn);
        ASSERT_FALSE(r) << blob::log_text(at);
        ASSERT_TRUE(r.error().is<CorruptObject>()) << r.error().message();
        EXPECT_EQ(r.error().as<CorruptObject>()->object, id);
    }
}

// A FIFO in a blob's place in the object store: the size check before the
// read (the header read) refuses it at once, as the read itself does, instead
// of waiting for a writer that never comes.
TEST(BlobRead, AFifoInPlaceOfAnObjectIsACorruptObject) {
    TestRepo repo;
    repo.commit("first", "a.txt", "piped\n");
    const std::string id = repo.rev("HEAD:a.txt");
    const fs::path object = repo.root() / ".git" / "objects" / id.substr(0, 2) / id.substr(2);
    auto handle = open_handle(repo.root());
    ASSERT_TRUE(handle);
    // Proves that the object is readable through this handle before its place is taken, so the
    // later failures come from the FIFO.
    ASSERT_EQ(outcome(*handle, kHead, "a.txt"), "piped\n");
    fixtures::make_fifo(object);

    auto said = [](const EngineError& e) { return (e.is<CorruptObject>() ? "corrupt: " : "other: ") + e.message(); };
    std::vector<std::future<std::string>> reads;
    // Each task copies at, because the loop variable is gone before the task need have finished.
    // The async policy forces a thread; a deferred task would never become ready in wait_for.
    for (const BlobAt& at : {kIndex, kHead})
        reads.push_back(std::async(std::launch::async, [&, at] {
            auto r = blob::read(*handle, at, "a.txt", kGoOn);
            return r ? std::string("read") : said(r.error());
        }));
    // The text reader is checked too, since it must pass the same error on.
    reads.push_back(std::async(std::launch::async, [&] {
        auto r = blob::read_text(*handle, kHead, "a.txt", kGoOn);
        return r ? std::string("read") : said(r.error());
    }));
    // Declared after the futures, so it is destroyed before them. The destructor of a future from
    // std::async waits for its task, so stuck readers must be let go first or a failed test would
    // hang.
    struct Release {  // a read left waiting would keep its future from ending
        fs::path fifo;
        ~Release() { fixtures::release_fifo_readers(fifo); }
    } release{object};
    for (auto& read : reads) {
        // The limit is generous because a correct read returns at once; on a timeout ASSERT leaves
        // the test, and that runs the release above.
        ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the read waits on the FIFO";
        const std::string answer = read.get();
        EXPECT_TRUE(answer.starts_with("corrupt: ")) << answer;
        EXPECT_NE(answer.find("it is not a regular file"), std::string::npos) << answer;
    }
}

}  // namespace

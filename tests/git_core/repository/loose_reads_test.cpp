// Loose objects as every opened repository reads them: a damaged one is a
// corrupt object at once however it is named (libgit2's own reader never
// returns from one cut short), and healthy ones read as git reads them.
#include "git_core/repository/repository.hpp"
#include "git_core/repository/resolve.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <git2.h>

#include <filesystem>
#include <future>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Naming {
    const char* name;
    bool borrowed;        // read from a clone that borrows the store (objects/info/alternates)
    std::size_t id_size;  // hex digits of the id that names the tip; 0: the branch name
};

const Naming kNamings[] = {
    {"Branch", false, 0},           {"FullId", false, 40},           {"ShortId", false, 7},
    {"BranchOfABorrower", true, 0}, {"ShortIdOfABorrower", true, 7},
};

struct Store {
    fixtures::TestRepo lender;
    fs::path opened;  // the lender, or a clone borrowing its objects
    std::string tip;
};

void make_store(Store& s, bool borrowed) {
    s.lender.commit("base", "a.txt", "1\n");
    s.lender.commit("tip", "a.txt", "2\n");
    s.tip = s.lender.rev("main");
    s.opened = s.lender.root();
    if (!borrowed) return;
    s.opened = s.lender.base() / "borrower";
    fixtures::git(s.lender.base(), {"clone", "-q", "--shared", s.lender.root().string(), s.opened.string()});
    ASSERT_TRUE(fs::exists(s.opened / ".git/objects/info/alternates"));
}

git_core::Result<git_oid> resolve_in(const fs::path& root, const std::string& text) {
    auto handle = git_core::open_repository(root);
    if (!handle) return git_core::fail(handle.error());
    auto locked = (*handle)->lock();
    return git_core::resolve::revision(locked.raw, text);
}

class LooseReads : public ::testing::TestWithParam<Naming> {};

TEST_P(LooseReads, ReadsAsGitAndRefusesAnObjectCutShort) {
    const Naming& n = GetParam();
    Store s;
    make_store(s, n.borrowed);
    const std::string text = n.id_size ? s.tip.substr(0, n.id_size) : "main";

    auto healthy = resolve_in(s.opened, text);
    ASSERT_TRUE(healthy.has_value()) << healthy.error().message();
    EXPECT_EQ(git_core::oid_text(*healthy), s.tip);

    const fs::path file = s.lender.root() / ".git/objects" / s.tip.substr(0, 2) / s.tip.substr(2);
    const std::string whole = fixtures::read_file(file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    fixtures::write_file(file, whole.substr(0, 12));
    EXPECT_NE(fixtures::git_result(s.opened, {"cat-file", "-p", s.tip}).code, 0);

    auto damaged = resolve_in(s.opened, text);
    ASSERT_FALSE(damaged.has_value());
    ASSERT_TRUE(damaged.error().is<git_core::CorruptObject>()) << damaged.error().message();
    EXPECT_NE(damaged.error().message().find("is corrupt: the compressed data ends early"), std::string::npos)
        << damaged.error().message();
}

INSTANTIATE_TEST_SUITE_P(LooseReads, LooseReads, ::testing::ValuesIn(kNamings),
                         [](const auto& info) { return std::string(info.param.name); });

// A zlib stream that git accepts but whose header lies past the first
// kilobytes: empty stored blocks, then the object in a last stored block.
std::string padded_stream(const std::string& object, std::size_t empty_blocks) {
    std::string out = "\x78\x01";
    for (std::size_t i = 0; i < empty_blocks; ++i) out += std::string("\x00\x00\x00\xff\xff", 5);
    const auto n = static_cast<std::uint16_t>(object.size());
    out += '\x01';
    out += {static_cast<char>(n & 0xff), static_cast<char>(n >> 8), static_cast<char>(~n & 0xff),
            static_cast<char>((~n >> 8) & 0xff)};
    out += object;
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : object) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    out += fixtures::big_endian32((b << 16) | a);
    return out;
}

// The header read (the size check before a blob is loaded) and the whole
// read of one loose object, each answered as "size type" or libgit2's error.
struct Reads {
    std::string header, whole;
};

Reads read_both(const fs::path& root, const std::string& id_text) {
    auto handle = git_core::open_repository(root);
    EXPECT_TRUE(handle.has_value());
    auto locked = (*handle)->lock();
    git_odb* odb = nullptr;
    EXPECT_EQ(git_repository_odb(&odb, locked.raw), 0);
    git_oid id{};
    git_oid_fromstr(&id, id_text.c_str());
    auto said = [](int rc, std::size_t size, git_object_t type) {
        if (rc != 0) return std::string("error: ") + git_error_last()->message;
        return std::to_string(size) + " " + git_object_type2string(type);
    };
    Reads r;
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    const int header_rc = git_odb_read_header(&size, &type, odb, &id);
    r.header = said(header_rc, size, type);
    git_odb_object* object = nullptr;
    int rc = git_odb_read(&object, odb, &id);
    r.whole = said(rc, rc ? 0 : git_odb_object_size(object), rc ? type : git_odb_object_type(object));
    git_odb_object_free(object);
    git_odb_free(odb);
    return r;
}

TEST(LooseReads, HeadersReadAsGitAndAFifoIsRefusedAtOnce) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    const std::string body = "a body\n";
    const std::string id = fixtures::git(repo.root(), {"hash-object", "--stdin"}, body).substr(0, 40);
    const fs::path file = repo.root() / ".git/objects" / id.substr(0, 2) / id.substr(2);
    fs::create_directories(file.parent_path());

    fixtures::write_file(file, padded_stream("blob 7" + std::string(1, '\0') + body, 1000));
    ASSERT_GT(fs::file_size(file), 4096u);
    ASSERT_EQ(fixtures::git(repo.root(), {"cat-file", "-s", id}), "7\n");
    Reads padded = read_both(repo.root(), id);
    EXPECT_EQ(padded.header, "7 blob");
    EXPECT_EQ(padded.whole, "7 blob");

    fixtures::make_fifo(file);
    auto reads = std::async(std::launch::async, [&] { return read_both(repo.root(), id); });
    struct Release {  // a read left waiting would keep its future from ending
        fs::path fifo;
        ~Release() { fixtures::release_fifo_readers(fifo); }
    } release{file};
    ASSERT_EQ(reads.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a read waits on the FIFO";
    Reads fifo = reads.get();
    for (const std::string& answer : {fifo.header, fifo.whole})
        EXPECT_NE(answer.find("is corrupt: it is not a regular file"), std::string::npos) << answer;
}

}  // namespace

// The loose object reader against git: what git reads it reads byte for byte,
// and what git's fsck finds corrupt it refuses, with the reason.
#include "git_core/objects/loose_object.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace go = git_core::objects;

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// git keeps a loose object under its hex id: the first two digits name the directory, the other 38
// the file.
fs::path object_file(const fixtures::TestRepo& repo, const std::string& id) {
    return repo.root() / ".git/objects" / id.substr(0, 2) / id.substr(2);
}

// `body` stays empty when the read fails; `header` then carries the reason as text.
struct Read {
    std::expected<go::LooseHeader, std::string> header;
    std::string body;
};

// The reader works on bytes already in memory and asks for its output buffer through the callback,
// so `room` has to outlive the call.
Read read_loose(const std::string& file) {
    std::vector<unsigned char> room;
    Read out{go::inflate_loose_object({reinterpret_cast<const unsigned char*>(file.data()), file.size()},
                                      [&](std::size_t size) {
                                          room.resize(size);
                                          return room.data();
                                      }),
             {}};
    // After a refusal the callback may never have run. `room` could then be empty, and `back()` on
    // an empty vector is undefined.
    if (out.header) {
        // The reader asks for one byte more than the body and leaves a zero there. For a header of
        // `blob 3` the room is 4 bytes and the body is the first 3.
        EXPECT_EQ(room.size(), out.header->size + 1);
        EXPECT_EQ(room.back(), 0);
        out.body.assign(room.begin(), room.end() - 1);
    }
    return out;
}

std::string type_name(go::LooseType type) {
    switch (type) {
        case go::LooseType::commit: return "commit";
        case go::LooseType::tree: return "tree";
        case go::LooseType::blob: return "blob";
        case go::LooseType::tag: return "tag";
    }
    // No type that git prints is called "?", so a value outside the four fails the comparison with
    // git.
    return "?";
}

// `compressBound` gives the worst case for the buffer. `compress` then overwrites `size` with the
// length it really wrote, and the string is cut to that.
std::string deflated(const std::string& raw) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    EXPECT_EQ(
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
        Z_OK);
    out.resize(size);
    return out;
}

TEST(LooseObject, ReadsEveryTypeAsGitDoes) {
    fixtures::TestRepo repo;
    std::string big;
    // The factor makes the numbers jump about (i = 1 gives 7919, i = 2 gives 5831), so
    // neighbouring lines differ while the body grows past 300,000 bytes.
    for (int i = 0; big.size() < 300'000; ++i) big += "line " + std::to_string(i * 7919 % 10007) + "\n";
    repo.write("empty.txt", "");
    repo.write("big.txt", big);
    repo.commit("base", "a.txt", "1\n");
    // An annotated tag is an object of its own, which gives the loop below a fourth type; a
    // lightweight tag would only name the commit.
    repo.git({"tag", "-a", "-m", "a tag", "v1"});
    for (const std::string rev : {"HEAD", "HEAD^{tree}", "HEAD:a.txt", "HEAD:empty.txt", "HEAD:big.txt", "v1"}) {
        SCOPED_TRACE(rev);
        const std::string id = repo.rev(rev);
        auto read = read_loose(fixtures::read_file(object_file(repo, id)));
        ASSERT_TRUE(read.header.has_value()) << read.header.error();
        const std::string type = trimmed(repo.git({"cat-file", "-t", id}));
        EXPECT_EQ(type_name(read.header->type), type);
        // Naming the type makes `cat-file` print the stored bytes. With `-p` a tree would come out
        // as a formatted listing instead.
        EXPECT_EQ(read.body, repo.git({"cat-file", type, id}));
    }
}

// `make` is a plain function pointer, so the lambdas in the table cannot capture anything.
struct Damage {
    const char* name;
    std::string (*make)(const std::string& whole);  // from the blob's loose file
    const char* reason;                             // part of our refusal
};

// Literals with a NUL inside carry their length, or the string would stop at the NUL: "blob 3",
// the NUL and "abc" are 6 + 1 + 3 = 10 bytes. A zlib stream ends in a four-byte checksum, so
// cutting four bytes leaves the compressed data whole and takes just the check away.
const Damage kDamages[] = {
    {"Empty", [](const std::string&) { return std::string(); }, "the file is empty"},
    {"CutTo2", [](const std::string& w) { return w.substr(0, 2); }, "ends early"},
    {"CutTo12", [](const std::string& w) { return w.substr(0, 12); }, "ends early"},
    {"CutBeforeTheChecksum", [](const std::string& w) { return w.substr(0, w.size() - 4); }, "ends early"},
    {"CutByOneByte", [](const std::string& w) { return w.substr(0, w.size() - 1); }, "ends early"},
    {"BytesAfterTheStream", [](const std::string& w) { return w + "x"; }, "bytes follow"},
    {"NotCompressed", [](const std::string&) { return std::string("blob 3\0abc", 10); }, "damaged"},
    {"BodyShorterThanItsHeader", [](const std::string&) { return deflated(std::string("blob 10\0abc", 11)); },
     "holds 3 bytes, not the 10"},
    {"BodyLongerThanItsHeader", [](const std::string&) { return deflated(std::string("blob 2\0abc", 10)); },
     "more than the 2 bytes"},
    {"UnknownType", [](const std::string&) { return deflated(std::string("blub 3\0abc", 10)); }, "TYPE SIZE"},
    {"SizeNotDecimal", [](const std::string&) { return deflated(std::string("blob +3\0abc", 11)); }, "TYPE SIZE"},
    {"HeaderWithoutEnd", [](const std::string&) { return deflated(std::string(40, 'a')); }, "longer than 32"},
    {"SizeBeyondTheFile", [](const std::string&) { return deflated(std::string("blob 99999999999\0abc", 20)); },
     "more than the file can hold"},
};

class LooseObjectDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(LooseObjectDamage, IsRefusedAsGitRefusesIt) {
    const Damage& d = GetParam();
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "the blob that is damaged\n");
    const std::string id = repo.rev("HEAD:a.txt");
    const fs::path file = object_file(repo, id);
    const std::string damaged = d.make(fixtures::read_file(file));
    // git writes object files read-only, so the owner needs write permission before the file can
    // be replaced.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    fixtures::write_file(file, damaged);

    // git streams a blob it prints without checking it whole; fsck checks it.
    EXPECT_NE(fixtures::git_result(repo.root(), {"fsck", "--no-dangling"}).code, 0);
    // Our reader gets the same bytes from memory; the copy on disk is there for fsck.
    auto read = read_loose(damaged);
    ASSERT_FALSE(read.header.has_value());
    EXPECT_NE(read.header.error().find(d.reason), std::string::npos) << read.header.error();
}

// The names become part of the test names, where gtest takes letters, digits and underscores and
// wants no duplicates.
INSTANTIATE_TEST_SUITE_P(LooseObject, LooseObjectDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The reference files read straight, against libgit2's iterator over the same
// repository, and the shapes the reader leaves to libgit2.
#include "git_core/walk/ref_files.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/startup.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <git2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// name -> "id" or "ref: target", one line each, in the order given.
std::vector<std::string> libgit2_listing(git_repository* repo) {
    // Collects what libgit2's own iterator yields, in the line form that files_listing also
    // writes, so the two vectors can be compared with one equality check.
    git_core::git2::RefIterator it;
    EXPECT_EQ(git_reference_iterator_new(it.out(), repo), 0);
    std::vector<std::string> out;
    git_reference* raw = nullptr;
    // The end of the iteration is a non-zero code too (GIT_ITEROVER), so the loop needs no
    // separate end test.
    while (git_reference_next(&raw, it.get()) == 0) {
        // The caller owns each reference that git_reference_next hands out, so it goes into a
        // handle at once.
        git_core::git2::Reference ref(raw);
        std::string line = std::string(git_reference_name(ref.get())) + " ";
        if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) {
            line += std::string("ref: ") + git_reference_symbolic_target(ref.get());
        } else {
            // The extra byte holds the terminating NUL; with a shorter buffer git_oid_tostr would
            // cut the id.
            char hex[GIT_OID_HEXSZ + 1];
            line += git_oid_tostr(hex, sizeof hex, git_reference_target(ref.get()));
        }
        out.push_back(line);
    }
    // Sorting whole lines sorts by name: a reference name holds no space and no control character,
    // so the space after it ranks below whatever could continue a longer name. "refs/tags/t1 "
    // thus stands before "refs/tags/t10 ".
    std::sort(out.begin(), out.end());
    return out;
}

// The result is deliberately left unsorted: compared with the sorted libgit2 listing, it also
// checks that `each` visits the references in name order.
std::vector<std::string> files_listing(const git_core::refs::RefFiles& files) {
    std::vector<std::string> out;
    auto ok = files.each([&](const git_core::refs::RefFile& f) -> git_core::Result<void> {
        std::string line = std::string(f.name) + " ";
        if (!f.symbolic.empty()) {
            line += "ref: " + std::string(f.symbolic);
        } else {
            char hex[GIT_OID_HEXSZ + 1];
            line += git_oid_tostr(hex, sizeof hex, &f.id);
        }
        out.push_back(line);
        return {};
    });
    EXPECT_TRUE(ok);
    return out;
}

void write_file(const fs::path& file, const std::string& text) {
    // Git may have removed the folder when it packed the references in it, so the parents are made
    // again before writing.
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the text is flushed and the file closed by the end of this
    // statement, before git or a reader opens it.
    std::ofstream(file, std::ios::binary) << text;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every listed name and a few absent or odd ones looked up by `find` and by
// libgit2: where `find` answers, the answer is libgit2's. Returns how many it answered.
std::size_t expect_find_as_libgit2(const git_core::refs::RefFiles& files, git_repository* repo,
                                   const std::vector<std::string>& listing, const char* label) {
    // refs/0 sorts before every refs/heads and refs/tags name and refs/zzz after them, so a search
    // by order is tried past both ends. refs/tags/v1/below asks for a name under an existing
    // reference, and a..b is not a valid name.
    std::vector<std::string> names = {"refs/heads/nope",  "refs/tags/v1/below", "refs/heads/a..b",
                                      "refs/heads//side", "refs/zzz",           "refs/0"};
    for (const auto& line : listing) names.push_back(line.substr(0, line.find(' ')));
    std::size_t answered = 0;
    for (const auto& name : names) {
        auto found = files.find(name);
        // An unknown answer claims nothing, so there is nothing to compare and it is not counted.
        if (found.kind == git_core::refs::RefLookup::Kind::unknown) continue;
        ++answered;
        git_core::git2::Reference ref;
        int rc = git_reference_lookup(ref.out(), repo, name.c_str());
        if (found.kind == git_core::refs::RefLookup::Kind::absent) {
            // Only "not found" will do: libgit2 refuses a malformed name with another code, so
            // calling such a name absent fails here.
            EXPECT_EQ(rc, GIT_ENOTFOUND) << label << ": " << name;
            continue;
        }
        // A found answer must be a direct reference. For a symbolic one such as
        // refs/remotes/origin/HEAD, `find` therefore has to say unknown. Testing rc first keeps a
        // failed lookup's empty handle from being read.
        bool direct = rc == 0 && git_reference_type(ref.get()) == GIT_REFERENCE_DIRECT;
        EXPECT_TRUE(direct && git_oid_equal(git_reference_target(ref.get()), &found.id)) << label << ": " << name;
    }
    return answered;
}

TEST(RefFiles, ReadAsLibgit2ListsThemOrLeftToIt) {
    struct Case {
        const char* label;
        std::function<void(const fixtures::TestRepo&, const fs::path& gitdir)> shape;
        bool read;  // false: the reader leaves the repository to libgit2
    };
    const std::string zero(40, '0');
    const std::vector<Case> cases = {
        {"loose only", [](auto&, auto&) {}, true},
        {"packed, with a peeled annotated tag",
         [](auto& r, auto&) {
             r.git({"pack-refs", "--all"});
         },
         true},
        {"a loose file over its packed line",
         [](auto& r, auto& g) {
             r.git({"pack-refs", "--all"});
             // The packed line gives v1 the id of main, the loose file that of main~1, so the
             // listing shows which of the two was taken.
             write_file(g / "refs/tags/v1", r.git({"rev-parse", "main~1"}));
         },
         true},
        {"a broken loose file: passed over, its packed line stays",
         [](auto& r, auto& g) {
             r.git({"pack-refs", "--all"});
             write_file(g / "refs/heads/side", "not an id\n");
         },
         true},
        {"a symbolic loose file, a lock file and a loose file in a folder",
         [](auto& r, auto& g) {
             write_file(g / "refs/remotes/origin/HEAD", "ref: refs/remotes/origin/main\n");
             write_file(g / "refs/remotes/origin/main", r.git({"rev-parse", "main"}));
             // The lock file holds a valid id, so only its name tells that it is no reference.
             write_file(g / "refs/heads/side.lock", r.git({"rev-parse", "main"}));
         },
         true},
        {"many packed tags, most annotated, and loose ones over some",
         [](auto& r, auto& g) {
             for (int i = 0; i < 60; ++i) {
                 std::string name = "t" + std::to_string(i);
                 // Of the 60 tags the 12 with a number divisible by 5 are lightweight on main~1;
                 // the other 48 are annotated, and each of those has a peeled line after its own
                 // in packed-refs.
                 if (i % 5 == 0) r.git({"tag", name, "main~1"});
                 else r.git({"tag", "-a", "-m", name, name});
             }
             r.git({"pack-refs", "--all"});
             // Nine tags get a loose file: t0, t7, up to t56. t0 and t35 already named main~1; the
             // other seven change from a tag object to a commit.
             for (int i = 0; i < 60; i += 7)
                 write_file(g / ("refs/tags/t" + std::to_string(i)), r.git({"rev-parse", "main~1"}));
         },
         true},
        {"packed-refs out of order",
         [zero](auto& r, auto& g) {
             r.git({"pack-refs", "--all"});
             std::string text = read_file(g / "packed-refs");
             // The added name belongs before refs/heads/main but stands at the end, which breaks
             // the order of the file.
             write_file(g / "packed-refs", text + zero + " refs/heads/a-first\n");
         },
         false},
    };
    git_core::ensure_libgit2();
    for (const auto& c : cases) {
        // Each case shapes a fresh repository, so no packed or loose file carries over to the
        // next.
        fixtures::TestRepo repo;
        repo.commit("one", "f", "1\n");
        repo.commit("two", "f", "2\n");
        repo.git({"branch", "side"});
        repo.git({"tag", "-a", "-m", "annotated", "v2"});
        repo.git({"tag", "v1"});
        fs::path gitdir = repo.root() / ".git";
        c.shape(repo, gitdir);

        git_core::git2::Repo raw;
        // Opened only after the shaping, so libgit2 and the reader both start from the final
        // files.
        ASSERT_EQ(git_repository_open(raw.out(), repo.root().c_str()), 0) << c.label;
        auto files = git_core::refs::RefFiles::read(raw.get());
        ASSERT_EQ(files.has_value(), c.read) << c.label;
        git_core::cli::ReadCancelFlag cancel{false};
        // `load` has to succeed in every case and list what libgit2 lists, even where `read` gave
        // no value.
        auto loaded = git_core::refs::RefFiles::load(raw.get(), cancel);
        ASSERT_TRUE(loaded) << c.label;
        auto listing = libgit2_listing(raw.get());
        EXPECT_EQ(files_listing(*loaded), listing) << c.label;
        std::size_t answered = expect_find_as_libgit2(*loaded, raw.get(), listing, c.label);
        // Left to libgit2, the reader answers no name.
        EXPECT_EQ(answered > 0, c.read) << c.label;
    }
}

}  // namespace

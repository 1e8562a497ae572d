// The references of a repository read from its files: the loose files under
// refs/ over the lines of packed-refs, in name order, one pass with no
// lookup per name. libgit2's iterator loads the same files but answers each
// reference as an allocated object, which a hundred thousand tags and more
// pay for many times over.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "platform/regular_file.hpp"

#include <git2/oid.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct git_repository;

namespace git_core::refs {

// One reference: a direct one's target, or a symbolic one's target name.
struct RefFile {
    std::string_view name;
    git_oid id{};
    std::string_view symbolic;  // empty for a direct reference
};

// One name's target as libgit2's lookup would find it, where the files
// alone can tell: a direct reference's id, or no reference of that name.
struct RefLookup {
    enum class Kind { unknown, absent, direct };
    Kind kind = Kind::unknown;
    git_oid id{};
};

class RefFiles {
public:
    // Nothing when this reader does not know the repository's references as
    // libgit2 would list them (a linked worktree, a namespace, a packed-refs
    // line it does not read).
    static std::optional<RefFiles> read(git_repository* repo);
    // The files where `read` knows them, else libgit2's iterator (its
    // failures "internal", the flag read after each of its steps).
    static Result<RefFiles> load(git_repository* repo, const cli::ReadCancelFlag& cancel);

    // A single name, without libgit2 loading the whole of packed-refs:
    // "unknown" where only libgit2 can tell (files it read, a symbolic
    // reference, a name it would rewrite or refuse, a file this reader
    // passed over).
    RefLookup find(std::string_view name) const;

    // The number of references, at most.
    std::size_t size() const { return loose_.size() + packed_count_; }

    // Calls `visit` for every reference in byte order of the names; a loose
    // file hides the packed line of its name. Stops at `visit`'s first error.
    template <class Visit>
    Result<void> each(Visit&& visit) const {
        std::size_t l = 0, p = packed_start_;
        RefFile packed;
        bool have_packed = next_packed(p, packed);
        while (l < loose_.size() || have_packed) {
            if (l < loose_.size() && (!have_packed || loose_[l].name <= packed.name)) {
                const Loose& entry = loose_[l++];
                if (have_packed && entry.name == packed.name) have_packed = next_packed(p, packed);
                if (auto ok = visit(RefFile{entry.name, entry.id, entry.symbolic}); !ok) return ok;
                continue;
            }
            if (auto ok = visit(packed); !ok) return ok;
            have_packed = next_packed(p, packed);
        }
        return {};
    }

    struct Loose {
        std::string name;
        git_oid id{};
        std::string symbolic;
    };

private:
    // The packed reference whose line starts at `at`, and `at` moved past it
    // and its peeled line; false at the end.
    bool next_packed(std::size_t& at, RefFile& out) const;

    // The packed line of `name`, found by bisection.
    bool find_packed(std::string_view name, git_oid& out) const;

    std::filesystem::path common_;  // empty when libgit2's iterator read them
    std::vector<Loose> loose_;      // sorted by name
    // packed-refs, read: git replaces it by renaming a new file into place,
    // but another program may rewrite it in place.
    platform::FileBytes packed_file_;
    std::string_view packed_;       // its bytes
    std::size_t packed_start_ = 0;  // its first reference line
    std::size_t packed_count_ = 0;
};

}  // namespace git_core::refs

#include "fuzz/entries/entries.hpp"
#include "fuzz/entries/write_file.hpp"
#include "git_core/objects/big_endian.hpp"
#include "git_core/objects/pack_commits.hpp"
#include "git_core/objects/pack_index.hpp"
#include "git_core/objects/pack_index_checks.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace talvoru_fuzz {

namespace {

constexpr std::size_t kIdsAt = 8 + 256 * 4;  // a version-2 index's id table
constexpr std::size_t kMostLookups = 16;

// The ids the index names first (where a reader finds entries to inflate),
// and two it most likely does not.
std::vector<git_oid> ids_to_look_up(Bytes index) {
    std::vector<git_oid> ids(2);
    std::memset(ids[1].id, 0xff, GIT_OID_RAWSZ);
    for (std::size_t at = kIdsAt; at + GIT_OID_RAWSZ <= index.size() && ids.size() < kMostLookups + 2;
         at += GIT_OID_RAWSZ) {
        git_oid id;
        std::memcpy(id.id, index.data() + at, GIT_OID_RAWSZ);
        ids.push_back(id);
    }
    return ids;
}

}  // namespace

bool pack_files(Bytes data, const std::filesystem::path& scratch) {
    if (data.size() < 4) return true;
    const std::size_t index_size = std::min<std::size_t>(git_core::objects::big_endian::u32(data.data()),
                                                         data.size() - 4);
    Bytes index = data.subspan(4, index_size);
    Bytes pack = data.subspan(4 + index_size);
    const std::filesystem::path folder = scratch / "pack";
    if (!write_file(folder / "pack-fuzz.idx", index) || !write_file(folder / "pack-fuzz.pack", pack)) return true;

    // The store check must agree with the layout read of the same file.
    auto view = git_core::objects::FileView::open(folder / "pack-fuzz.idx");
    const bool laid_out = view && git_core::objects::pack_index_layout(*view).has_value();
    const bool passed = git_core::objects::PackIndexChecks().check(scratch).has_value();
    if (view && laid_out != passed) return false;

    git_core::objects::PackCommits packs(folder);
    for (const git_oid& id : ids_to_look_up(index)) {
        auto commit = packs.commit(id);
        if (commit && commit->size() > git_core::objects::PackCommits::kLargestCommit) return false;
    }
    return true;
}

}  // namespace talvoru_fuzz

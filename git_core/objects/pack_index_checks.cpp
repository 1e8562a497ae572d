/*
 * A check goes through the stores one by one, lists their pack indexes and compares each file's
 * size and time with the last check's record, reading the layout only where they differ. The
 * records are gathered in a new map that replaces the old one at the end, so files that are gone
 * drop out. The first fault ends the walk; indexes behind it have no record and are read anew next
 * time.
 */
#include "git_core/objects/pack_index_checks.hpp"

#include "git_core/objects/file_view.hpp"
#include "git_core/objects/object_stores.hpp"
#include "git_core/objects/pack_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace git_core::objects {

namespace {

// A missing pack folder sets `ec` and gives an empty list. Sorting makes the fault reported first
// independent of the order the folder is read in.
std::vector<std::filesystem::path> pack_indexes(const std::filesystem::path& objects_dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(objects_dir / "pack", ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& file = it->path();
        if (file.extension() == ".idx" && file.filename().native().starts_with("pack-")) out.push_back(file);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> index_fault(const std::filesystem::path& file) {
    auto view = FileView::opened(file);
    // libgit2 would wait on a FIFO for ever; one that cannot be opened is one
    // libgit2 cannot open either.
    if (!view && view.error().kind == platform::OpenFailure::Kind::not_regular) return "it is not a regular file";
    // An index that cannot be opened for another reason counts as faultless here, the same answer
    // as for a good one.
    if (!view) return std::nullopt;
    auto layout = pack_index_layout(**view);
    if (!layout) return layout.error();
    return std::nullopt;
}

}  // namespace

Result<void> PackIndexChecks::check(const std::filesystem::path& objects_dir) {
    // Held for the whole check, file reads included, so a second caller waits and then finds the
    // records already made.
    std::lock_guard lock(mutex_);
    SeenMap now;
    Result<void> checked;
    const auto stores = object_stores(objects_dir);
    for (const auto& store : stores)
        if (checked = check_store(store, now); !checked) break;
    // libgit2 opens these again whenever it refreshes the store: one it
    // cannot be let load is refused like a damaged index.
    if (auto refused = unloadable_store_file(stores); refused && checked)
        checked = fail(CorruptObject{refused->file.filename().string(), "it is " + refused->what});
    // Kept after a failure too: a damaged index that stays unchanged is refused again from its
    // record.
    seen_ = std::move(now);
    return checked;
}

Result<void> PackIndexChecks::check_store(const std::filesystem::path& objects_dir, SeenMap& now) {
    for (const auto& file : pack_indexes(objects_dir)) {
        struct stat st {};
        // A file removed between the listing and this call is passed over.
        if (::stat(file.c_str(), &st) != 0) continue;
        // Taken before the index is read, so a file replaced in between shows another size or time
        // at the next check. 5 s and 7 ns become 5000000007.
        Seen seen{static_cast<std::uint64_t>(st.st_size),
                  std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, std::nullopt};
        auto known = seen_.find(file.native());
        if (known != seen_.end() && known->second.size == seen.size && known->second.mtime_ns == seen.mtime_ns)
            seen.fault = known->second.fault;
        else seen.fault = index_fault(file);
        // Stored before the fault is returned, otherwise the damaged index would be read at every
        // check.
        auto& kept = now[file.native()] = std::move(seen);
        if (kept.fault) return fail(CorruptObject{file.filename().string(), *kept.fault});
    }
    return {};
}

}  // namespace git_core::objects

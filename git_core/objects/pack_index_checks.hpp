// Every pack index of an object store, and of the stores it borrows from,
// checked as git checks them before anything reads the store through
// libgit2: libgit2 1.5.1 works out an index's expected size in 32 bits, so
// a fan-out that claims 2^31 objects passes its check and the reads that
// follow run off the end of the file. An index is read again only when its
// path, size or modification time changed.
#pragma once

#include "git_core/errors.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace git_core::objects {

class PackIndexChecks {
public:
    // Nothing, or CorruptObject naming the first index git would refuse.
    Result<void> check(const std::filesystem::path& objects_dir);

private:
    struct Seen {
        std::uint64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::optional<std::string> fault;
    };
    using SeenMap = std::unordered_map<std::string, Seen>;
    Result<void> check_store(const std::filesystem::path& objects_dir, SeenMap& now);

    std::mutex mutex_;
    SeenMap seen_;  // by index path, as of the last check
};

}  // namespace git_core::objects

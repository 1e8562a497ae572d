// An object store and the stores it borrows from (objects/info/alternates),
// as git follows them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace git_core::objects {

// `objects_dir` first, then each alternate followed depth first, no deeper
// than git goes.
std::vector<std::filesystem::path> object_stores(const std::filesystem::path& objects_dir);

// Why libgit2 cannot be let load these stores, naming the first file it
// would open on loading them (an alternates list, a multi-pack-index) that is
// there but is not a regular file, where it would wait on a FIFO for ever, or
// an alternates list larger than git writes it, which it would read whole.
struct StoreRefusal {
    std::filesystem::path file;
    std::string what;  // what the file is: "not a regular file", or its size
    std::string text() const { return file.string() + " is " + what; }
};
std::optional<StoreRefusal> unloadable_store_file(const std::vector<std::filesystem::path>& stores);

}  // namespace git_core::objects

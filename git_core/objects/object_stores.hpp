// An object store and the stores it borrows from (objects/info/alternates),
// as git follows them.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace git_core::walk {

// `objects_dir` first, then each alternate followed depth first, no deeper
// than git goes.
std::vector<std::filesystem::path> object_stores(const std::filesystem::path& objects_dir);

// The first file that libgit2 opens whenever it loads these stores (an
// alternates list, a multi-pack-index) and that is there but is not a regular
// file: libgit2 would wait on a FIFO there for ever.
std::optional<std::filesystem::path> unopenable_store_file(const std::vector<std::filesystem::path>& stores);

}  // namespace git_core::walk

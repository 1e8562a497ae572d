// An object store and the stores it borrows from (objects/info/alternates),
// as git follows them.
#pragma once

#include <filesystem>
#include <vector>

namespace git_core::walk {

// `objects_dir` first, then each alternate followed depth first, no deeper
// than git goes.
std::vector<std::filesystem::path> object_stores(const std::filesystem::path& objects_dir);

}  // namespace git_core::walk

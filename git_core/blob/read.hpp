// One file's content from one source, under the 20 MiB cap. The object-store
// sources hold the repository's lock only until they have the raw bytes (and
// not while a merge base is found); the working-tree source never takes it.
#pragma once

#include "git_core/blob/blob_at.hpp"
#include "git_core/blob/content.hpp"
#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "git_core/repository/repository.hpp"

#include <git2/oid.h>

#include <string>
#include <string_view>

struct git_repository;

namespace git_core::blob {

// A missing file of any source is RefNotFound carrying the source's label.
Result<BlobContent> read(const Repository& handle, const BlobAt& at, std::string_view path,
                         const cli::ReadCancelFlag& cancel);

// The blob at `path` in the tree of `commit`; failures of the look-up name
// "{label}:{path}". Caller holds the repository's lock.
Result<std::string> read_tree_entry(git_repository* repo, const git_oid& commit, std::string_view label,
                                    std::string_view path);

// The object's stored bytes (no filters), refused by its header's size over
// the cap before it is loaded. Caller holds the repository's lock.
Result<std::string> read_capped(git_repository* repo, const git_oid& id);

}  // namespace git_core::blob

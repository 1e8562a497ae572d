// Readers of the review commands' arguments: the source of a file (`at`).
#pragma once

#include "app/args.hpp"
#include "git_core/blob/blob_at.hpp"

namespace app::commands {

// {"kind": "working-tree" | "revision" (with `rev`) | "index" | "merge-base"
// (with `a` and `b`)}; other members are ignored.
Read<git_core::blob::BlobAt> read_blob_at(const nlohmann::json& value);

}  // namespace app::commands

// Readers of the review commands' arguments: the source of a file (`at`)
// and a review mark or note (`annotation`).
#pragma once

#include "app/args.hpp"
#include "git_core/blob/blob_at.hpp"
#include "repo_index/annotations.hpp"

#include <string>

namespace app::commands {

// {"kind": "working-tree" | "revision" (with `rev`) | "index" | "merge-base"
// (with `a` and `b`)}; other members are ignored.
Read<git_core::blob::BlobAt> read_blob_at(const nlohmann::json& value);

struct AnnotationWrite {
    std::string path;
    std::string hunk;
    repo_index::AnnotationKind kind = repo_index::AnnotationKind::note;
    std::string value;
};

// {"path", "kind": "reviewed" | "note"}, with "hunk" and "value" ("" when
// left out).
Read<AnnotationWrite> read_annotation_write(const nlohmann::json& v);

}  // namespace app::commands

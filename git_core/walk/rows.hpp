// Commit rows: what a walk shows of one commit.
#pragma once

#include "git_core/walk/raw_commits.hpp"
#include "git_core/walk/types.hpp"

#include <string>
#include <string_view>

struct git_commit;
struct git_repository;
struct git_signature;

namespace git_core::walk {

struct SplitMessage {
    std::string subject;
    std::string body;
};
SplitMessage split_message(std::string_view raw);
Signature read_signature(const git_signature* signature);

// hash, parents, author, committer, subject, body and refs; no lanes.
CommitRow build_row(const git_commit* commit, const LabelMap& labels);
// The same row from the commit's raw text (see parse_raw_commit).
CommitRow build_row(const git_oid& id, const RawCommit& commit, const std::vector<git_oid>& parents,
                    const LabelMap& labels);
// The row of commit `id`, from its plain text when `objects` reads it, else through libgit2.
Result<CommitRow> read_row(git_repository* repo, RawObjects* objects, const git_oid& id, const LabelMap& labels);

}  // namespace git_core::walk

// The diff commands' answers as the page reads them, written straight into
// text: an instalment of 200 files with their lines runs to megabytes.
#pragma once

#include "git_core/diff/pages.hpp"
#include "git_core/diff/records.hpp"
#include "shell/bridge/bridge.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app::commands {

// What diff_paths answers: its files and their line totals.
struct DiffFiles {
    std::vector<git_core::FileDiff> files;
    std::uint32_t additions = 0;
    std::uint32_t deletions = 0;
};

// One record {status, path, oldPath, oldId, newId, similarity, additions,
// deletions, hunks, isBinary, isLarge, isGenerated, isTest, isLossy}; the
// diff's worker writes each ahead with it (git_core::diff::plan's write_ahead).
std::string record_json(const git_core::FileDiff& file);
// Appends the member "files" to an object the caller has opened; a comma
// first unless `first_member`. A record written ahead is copied as it stands.
void files_json(std::string& out, const std::vector<git_core::FileDiff>& files, bool first_member);
// Appends one instalment's "data" object: additions, deletions, totalFiles, files.
void page_json(std::string& out, const git_core::diff::Page& page);
// Room for the instalment's JSON and a message around it, so that it is written
// without growing the text (instalments run to megabytes; growing by doubling costs
// more than the writing).
std::size_t page_json_room(const git_core::diff::Page& page);
// The page's JSON, the same as page_json's, handed to `sink` in pieces of
// a few hundred kilobytes as it is written (PageStream::page_pieces); a
// large record written ahead is one piece as it stands. Stops at the first
// piece the sink refuses.
void page_json_pieces(const git_core::diff::Page& page, const shell::Channel::PieceSink& sink);
// The diff_paths answer: files, additions, deletions.
std::string files_answer_json(const DiffFiles& files);

}  // namespace app::commands

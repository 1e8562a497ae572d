// The fuzz entries: each hands arbitrary bytes to one of our readers of
// git's files as that reader meets them on disk. Shared by the libFuzzer
// targets (targets/) and the regression test that replays the corpus
// (tests/fuzz/). Each answers false when the reader broke a promise it
// makes about its output; a crash or a sanitizer report is a fault too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace talvoru_fuzz {

using Bytes = std::span<const std::uint8_t>;

// A pack index and its pack: the first 4 bytes (big-endian) give the index's
// length, the index follows, the rest is the pack. Written below `scratch`
// (an empty folder of the caller's), checked as a store and read for the
// commits its id table names.
bool pack_files(Bytes data, const std::filesystem::path& scratch);
// A commit-graph file, written below `scratch` and walked record by record.
bool commit_graph_file(Bytes data, const std::filesystem::path& scratch);
// An index file's bytes, read as rows and as a fingerprint.
bool index_file(Bytes data);
// A commit object's bytes, parsed as the walk parses them.
bool raw_commit(Bytes data);
// A loose object file's bytes, inflated and checked whole.
bool loose_object(Bytes data);

}  // namespace talvoru_fuzz

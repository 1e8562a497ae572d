// Random reads from a large read-only file (a pack, its index, the
// commit-graph). A walk's first instalment touches a few hundred scattered records;
// on virtual machines a page fault on a mapped file costs ten times a small
// pread, so those reads go through pread and a small block cache. A long walk
// touches most of the file: after a budget of block reads the file is mapped
// and read in place. Views opened with a repository's shared mappings take
// the mapping an earlier walk made, and leave theirs for the walks after; a
// file that an earlier view read block by block is mapped at once, since
// the process reads it again and again.
#pragma once

#include "git_core/objects/mapped_files.hpp"
#include "platform/regular_file.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace git_core::objects {

class FileView {
public:
    // Null when the file is missing, unreadable or not a regular file (a FIFO
    // in its place is refused without waiting for a writer).
    static std::unique_ptr<FileView> open(const std::filesystem::path& file, MappedFiles* shared = nullptr);
    // The same, telling why it could not be opened.
    static std::expected<std::unique_ptr<FileView>, platform::OpenFailure> opened(const std::filesystem::path& file,
                                                                                  MappedFiles* shared = nullptr);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    std::uint64_t size() const { return size_; }
    // `length` bytes at `offset`, valid until the next call; null when they
    // lie outside the file or cannot be read.
    const unsigned char* at(std::uint64_t offset, std::size_t length);
    // Bytes from `offset` on, at most `most` and at least one, valid until the
    // next call: for reading a stream of unknown length piece by piece.
    std::span<const unsigned char> run(std::uint64_t offset, std::size_t most);
    // About `reads` scattered reads are coming (a walk's thousands of tips),
    // or at most that many: when they would spend the read budget, the file
    // is mapped now rather than after the budget's preads.
    void expect(std::size_t reads);
    // Drops the pages of a mapped file from the process; reads fault them in
    // again from the system's file cache. Pointers handed out stay valid.
    void rest();

    // Block reads allowed before the file is mapped instead: of this view,
    // or of all views opened with the same shared mappings.
    static constexpr std::size_t kReadBudget = 4096;

private:
    static constexpr std::size_t kBlock = 4096;
    static constexpr std::size_t kSlots = 64;
    FileView(platform::Fd fd, std::uint64_t size, MappedFiles* shared, std::filesystem::path path, FileIdentity id);
    const unsigned char* block(std::uint64_t number);
    bool use_map();
    bool map_whole();

    platform::Fd fd_;
    std::uint64_t size_;
    const unsigned char* map_ = nullptr;
    MappedFiles* shared_;
    std::filesystem::path path_;  // with shared_ only
    FileIdentity id_;
    std::shared_ptr<const Mapping> mapping_;  // the shared mapping map_ points into
    bool shared_budget_spent_ = false;
    std::size_t reads_ = 0;
    unsigned char* cache_ = nullptr;     // kSlots blocks, direct-mapped
    std::uint64_t tags_[kSlots] = {};    // block number + 1 per slot; 0 is empty
    std::vector<unsigned char> joined_;  // a range that crosses blocks
};

}  // namespace git_core::objects

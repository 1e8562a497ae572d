// Whole-file read-only mappings that the walks of one repository share. A
// mapping outlives the walk that made it, so the pages one walk touched cost
// the walks after it nothing: on the virtual machines we run on, the first
// touch of a mapped page costs a fault of 10 to 20 us in every new mapping,
// and a filter's first instalment touches a few thousand scattered records. A file
// whose size, modification time or inode changed gets a mapping of its own.
// Until the walks together have read a file's budget of blocks (see
// FileView), it is read with pread and not mapped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace git_core::objects {

// What tells one version of a file from another.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

class Mapping {
public:
    Mapping(const unsigned char* data, std::uint64_t size) : data_(data), size_(size) {}
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const unsigned char* data() const { return data_; }

private:
    const unsigned char* data_;
    std::uint64_t size_;
};

class MappedFiles {
public:
    // The mapping made of this version of `file`, or null.
    std::shared_ptr<const Mapping> find(const std::filesystem::path& file, const FileIdentity& id);
    // The mapping of `fd`, this version of `file`: made now unless it was
    // before; null when mmap fails.
    std::shared_ptr<const Mapping> map(const std::filesystem::path& file, const FileIdentity& id, int fd);
    // Adds `count` block reads of this version of `file`; answers the reads of all walks so far.
    std::uint64_t add_reads(const std::filesystem::path& file, const FileIdentity& id, std::uint64_t count);

private:
    struct Entry {
        FileIdentity id;
        std::shared_ptr<const Mapping> mapping;
        std::uint64_t reads = 0;
    };
    // The entry of this version of `file`; another version's is replaced.
    Entry& entry(const std::filesystem::path& file, const FileIdentity& id);
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;  // by path
};

}  // namespace git_core::objects

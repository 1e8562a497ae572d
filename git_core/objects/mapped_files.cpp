/*
 * Keeps one entry per path under a single mutex; find, map and add_reads all reach it through
 * entry(), so whichever first brings a new identity drops the old mapping and its read count.
 */
#include "git_core/objects/mapped_files.hpp"

#include <sys/mman.h>

namespace git_core::objects {

Mapping::~Mapping() { munmap(const_cast<unsigned char*>(data_), size_); }

// Call with mutex_ held, and use the reference only until it is released.
MappedFiles::Entry& MappedFiles::entry(const std::filesystem::path& file, const FileIdentity& id) {
    Entry& e = entries_[file.native()];
    // Another version of the file: the old mapping goes once its last reader lets go.
    if (e.id != id) e = Entry{id, nullptr, 0};
    return e;
}

std::shared_ptr<const Mapping> MappedFiles::find(const std::filesystem::path& file, const FileIdentity& id) {
    std::lock_guard lock(mutex_);
    return entry(file, id).mapping;
}

std::shared_ptr<const Mapping> MappedFiles::map(const std::filesystem::path& file, const FileIdentity& id, int fd) {
    std::lock_guard lock(mutex_);
    Entry& e = entry(file, id);
    // mmap refuses a length of zero, so an empty file answers null.
    if (e.mapping || id.size == 0) return e.mapping;
    void* m = mmap(nullptr, id.size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Nothing is stored, so a later call tries again.
    if (m == MAP_FAILED) return nullptr;
    e.mapping = std::make_shared<const Mapping>(static_cast<const unsigned char*>(m), id.size);
    return e.mapping;
}

std::uint64_t MappedFiles::add_reads(const std::filesystem::path& file, const FileIdentity& id, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    Entry& e = entry(file, id);
    e.reads += count;
    return e.reads;
}

}  // namespace git_core::objects

/*
 * Serves byte ranges of one open file, either from a mapping or from a small cache of blocks read
 * with pread. Both at and run ask use_map first; it switches the view to a mapping through
 * map_whole once enough blocks have been read, and block fills the cache until then. With shared
 * mappings, views add up their block reads and use one mapping, which mapping_ keeps alive.
 * Switching frees the cache, so a pointer into it must not be used after another call.
 */
#include "git_core/objects/file_view.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace git_core::objects {

namespace {

constexpr std::size_t kSharedBatch = 64;

// pread may return fewer bytes than asked, so this goes on until the range is full. An interrupted
// call is repeated; reaching the end of the file early is a failure.
bool read_fully(int fd, unsigned char* out, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<FileView> FileView::open(const std::filesystem::path& file, MappedFiles* shared) {
    auto view = opened(file, shared);
    return view ? std::move(*view) : nullptr;
}

std::expected<std::unique_ptr<FileView>, platform::OpenFailure> FileView::opened(const std::filesystem::path& file,
                                                                                 MappedFiles* shared) {
    auto regular = platform::open_regular(file);
    if (!regular) return std::unexpected(regular.error());
    const struct stat& st = regular->info;
    FileIdentity id{
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = static_cast<std::uint64_t>(st.st_size),
        .mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
    };
    return std::unique_ptr<FileView>(
        new FileView(std::move(regular->fd), id.size, shared, shared ? file : std::filesystem::path(), id));
}

FileView::FileView(platform::Fd fd, std::uint64_t size, MappedFiles* shared, std::filesystem::path path,
                   FileIdentity id)
    : fd_(std::move(fd)), size_(size), shared_(shared), path_(std::move(path)), id_(id) {
    // A mapping made earlier is taken over here. Without one, the read total recorded for this
    // file decides whether the first at or run tries to map it.
    if (shared_) mapping_ = shared_->find(path_, id_);
    if (mapping_) map_ = mapping_->data();
    // A file that an earlier reader of this process read block by block is
    // read again and again (a listing or a walk at each refresh): mapped, each
    // page costs its fault once for all of them, where blocks are read anew.
    else if (shared_) shared_budget_spent_ = shared_->add_reads(path_, id_, 0) > 0;
}

FileView::~FileView() {
    // With mapping_ set, the memory belongs to the shared mapping and must not be unmapped here.
    if (map_ && !mapping_) munmap(const_cast<unsigned char*>(map_), size_);
    if (cache_) munmap(cache_, kSlots * kBlock);
}

// Leaves the view on block reads when mapping fails, and a later call may try again. An empty file
// is turned away first because mmap refuses a length of 0.
bool FileView::map_whole() {
    if (size_ == 0) return false;
    if (shared_) {
        mapping_ = shared_->map(path_, id_, fd_.get());
        if (!mapping_) return false;
        map_ = mapping_->data();
    } else {
        void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.get(), 0);
        if (m == MAP_FAILED) return false;
        map_ = static_cast<const unsigned char*>(m);
    }
    if (cache_) munmap(cache_, kSlots * kBlock);
    cache_ = nullptr;
    return true;
}

// Each block has just one possible slot: blocks 3 and 67 share slot 3 and push each other out. The
// block must start before the end of the file, which at and run check.
const unsigned char* FileView::block(std::uint64_t number) {
    if (!cache_) {
        // Populated in one call: first touches of fresh pages fault too.
        void* m = mmap(nullptr, kSlots * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1,
                       0);
        if (m == MAP_FAILED) return nullptr;
        cache_ = static_cast<unsigned char*>(m);
        std::fill(std::begin(tags_), std::end(tags_), 0);
    }
    const std::size_t slot = number % kSlots;
    unsigned char* data = cache_ + slot * kBlock;
    if (tags_[slot] == number + 1) return data;
    const std::uint64_t start = number * kBlock;
    // The last block may be short: in a file of 10,000 bytes, block 2 starts at 8192 and has 1808
    // bytes.
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - start));
    ++reads_;
    // Told in batches: a lock for every read would cost more than the read.
    if (shared_ && reads_ % kSharedBatch == 0)
        shared_budget_spent_ = shared_->add_reads(path_, id_, kSharedBatch) >= kReadBudget;
    if (!read_fully(fd_.get(), data, length, start)) {
        // A failed read may have overwritten part of the slot, so the block it held before is no
        // longer valid either.
        tags_[slot] = 0;
        return nullptr;
    }
    tags_[slot] = number + 1;
    return data;
}

// Counts the coming reads on top of those already made. If mapping fails, reads simply go on by
// blocks.
void FileView::expect(std::size_t reads) {
    if (!map_ && reads_ + reads >= kReadBudget) map_whole();
}

void FileView::rest() {
    if (map_) madvise(const_cast<unsigned char*>(map_), size_, MADV_DONTNEED);
}

// A shared file no bigger than the block cache is mapped at once: one mapping
// for all walks costs less than a cache of its own in each.
bool FileView::use_map() {
    if (map_) return true;
    const bool small_shared = shared_ && size_ <= kSlots * kBlock;
    return (reads_ >= kReadBudget || shared_budget_spent_ || small_shared) && map_whole();
}

const unsigned char* FileView::at(std::uint64_t offset, std::size_t length) {
    // Comparing with size_ - offset avoids the sum offset + length, which could wrap around for a
    // damaged offset.
    if (length == 0 || offset > size_ || length > size_ - offset) return nullptr;
    if (use_map()) return map_ + offset;
    // With offset 4090 and length 20, the range takes 6 bytes from block 0 and 14 from block 1.
    const std::uint64_t first = offset / kBlock, last = (offset + length - 1) / kBlock;
    if (first == last) {
        const unsigned char* b = block(first);
        return b ? b + offset % kBlock : nullptr;
    }
    joined_.resize(length);
    std::size_t done = 0;
    for (std::uint64_t n = first; n <= last; ++n) {
        // Each block is copied out before the next is fetched, since a later block may take over
        // the same slot.
        const unsigned char* b = block(n);
        if (!b) return nullptr;
        const std::size_t from = n == first ? offset % kBlock : 0;
        const std::size_t take = std::min(kBlock - from, length - done);
        std::memcpy(joined_.data() + done, b + from, take);
        done += take;
    }
    return joined_.data();
}

// Without a mapping the answer stops at the end of the block: 500 bytes asked at offset 4000 give
// 96. The caller goes on from the offset after the bytes it got.
std::span<const unsigned char> FileView::run(std::uint64_t offset, std::size_t most) {
    if (offset >= size_ || most == 0) return {};
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(most, size_ - offset));
    if (use_map()) return {map_ + offset, available};
    const unsigned char* b = block(offset / kBlock);
    if (!b) return {};
    const std::size_t from = offset % kBlock;
    return {b + from, std::min(available, kBlock - from)};
}

}  // namespace git_core::objects

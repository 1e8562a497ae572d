#include "git_core/objects/file_view.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace git_core::walk {

namespace {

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

std::unique_ptr<FileView> FileView::open(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileView>(new FileView(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileView::FileView(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

FileView::~FileView() {
    if (map_) munmap(const_cast<unsigned char*>(map_), size_);
    if (cache_) munmap(cache_, kSlots * kBlock);
    ::close(fd_);
}

bool FileView::map_whole() {
    if (size_ == 0) return false;
    void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (m == MAP_FAILED) return false;
    map_ = static_cast<const unsigned char*>(m);
    if (cache_) munmap(cache_, kSlots * kBlock);
    cache_ = nullptr;
    return true;
}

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
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - start));
    ++reads_;
    if (!read_fully(fd_, data, length, start)) {
        tags_[slot] = 0;
        return nullptr;
    }
    tags_[slot] = number + 1;
    return data;
}

bool FileView::use_map() { return map_ || (reads_ >= kReadBudget && map_whole()); }

const unsigned char* FileView::at(std::uint64_t offset, std::size_t length) {
    if (length == 0 || offset > size_ || length > size_ - offset) return nullptr;
    if (use_map()) return map_ + offset;
    const std::uint64_t first = offset / kBlock, last = (offset + length - 1) / kBlock;
    if (first == last) {
        const unsigned char* b = block(first);
        return b ? b + offset % kBlock : nullptr;
    }
    joined_.resize(length);
    std::size_t done = 0;
    for (std::uint64_t n = first; n <= last; ++n) {
        const unsigned char* b = block(n);
        if (!b) return nullptr;
        const std::size_t from = n == first ? offset % kBlock : 0;
        const std::size_t take = std::min(kBlock - from, length - done);
        std::memcpy(joined_.data() + done, b + from, take);
        done += take;
    }
    return joined_.data();
}

std::span<const unsigned char> FileView::run(std::uint64_t offset, std::size_t most) {
    if (offset >= size_ || most == 0) return {};
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(most, size_ - offset));
    if (use_map()) return {map_ + offset, available};
    const unsigned char* b = block(offset / kBlock);
    if (!b) return {};
    const std::size_t from = offset % kBlock;
    return {b + from, std::min(available, kBlock - from)};
}

}  // namespace git_core::walk

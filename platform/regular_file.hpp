// Files of a repository that may be anything the user or a tool put there. A
// FIFO in a file's place holds whoever opens it until a writer comes, for
// ever, and a device may never end; a thread cannot be killed as git can. So
// every such file is opened without waiting and kept only when regular.
#pragma once

#include "platform/process.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

struct RegularFile {
    Fd fd;
    struct stat info {};
};

struct OpenFailure {
    enum class Kind { missing, not_regular, failed, changing };
    Kind kind = Kind::failed;
    std::error_code error;  // missing and failed
    // "not a regular file", "changed while it was read", or the system's text.
    std::string message() const;
};

// Whether a symbolic link in the last place is followed or answers a failure.
enum class Links { follow, refuse };
// `path` opened for reading when it is a regular file. Its reads ignore the
// O_NONBLOCK the open needed: a regular file's reads never wait for a writer.
std::expected<RegularFile, OpenFailure> open_regular(const std::filesystem::path& path, Links links = Links::follow);

inline constexpr std::size_t kWholeFile = SIZE_MAX - 1;

// The whole of `path` when it is a regular file; at most `limit` + 1 bytes are
// read, so the caller can tell a file over its limit.
std::expected<std::string, OpenFailure> read_regular(const std::filesystem::path& path, std::size_t limit = kWholeFile,
                                                     Links links = Links::follow);
// As read_regular, `name` in the open folder `folder`: many files of one
// folder are read without walking the folder's path for each.
std::expected<std::string, OpenFailure> read_regular_at(const Fd& folder, const char* name,
                                                        std::size_t limit = kWholeFile, Links links = Links::follow);

// A file's bytes in memory of their own. A large file's lie in huge pages,
// all made present before the read: on the virtual machines we run on, the
// first touch of each fresh 4 KB page costs 10-20 us, so 57 MB read into
// ordinary fresh memory took 450-600 ms where the read itself takes 25-30.
class FileBytes {
public:
    FileBytes() = default;
    // Room for `size` bytes, not cleared; nothing when the memory cannot be had.
    static std::optional<FileBytes> room(std::size_t size);
    FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    // Keeps the first `size` bytes, no more than the room holds.
    void shrink(std::size_t size) { size_ = std::min(size, size_); }

private:
    void release();
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<char[]> heap_;  // a small file's
    void* mapped_ = nullptr;        // a large file's, `mapped_length_` bytes
    std::size_t mapped_length_ = 0;
};

// One version of a file that another program may rewrite in place
// (truncate, then write) while it is read: git's own files that such a
// program may edit, as packed-refs, the index or FETCH_HEAD. Read, never
// mapped: a mapping's pages past a rewritten file's new end fault (SIGBUS)
// at their first touch. A read during which the file's size or times of
// change moved is made again, a few times at most, then fails as changing.
struct SteadyFile {
    FileBytes bytes;
    struct stat info {};  // of the version read
};
std::expected<SteadyFile, OpenFailure> read_steady(const std::filesystem::path& path);

}  // namespace platform

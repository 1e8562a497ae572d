#include "git_core/blob/working_tree.hpp"

#include "git_core/blob/repo_path.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace git_core::blob {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_git_folder_name(std::string_view name) {
    if (name.size() != 4 || name[0] != '.') return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return lower(name[1]) == 'g' && lower(name[2]) == 'i' && lower(name[3]) == 't';
}

EngineError not_found(std::string_view path) { return RefNotFound{fmt::format("working tree:{}", path)}; }

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    void reset(int f) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
};

// Reads at most `cap` + 1 bytes from an open regular file.
Result<std::string> read_open_file(const Fd& f, std::string_view sent_path, std::uint64_t cap) {
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return fail(BlobUnreadable{std::string(sent_path), system_text(errno)});
    if (!S_ISREG(st.st_mode)) return fail(not_found(sent_path));

    const std::uint64_t limit = cap + 1;
    std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(st.st_size) + 1, limit)), '\0');
    std::size_t got = 0;
    while (got < limit) {
        if (got == data.size())
            data.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::size_t>(2 * got, 65536))));
        ssize_t n = ::read(f.fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(BlobUnreadable{std::string(sent_path), system_text(errno)});
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > cap) {
        std::uint64_t size = got;
        if (::fstat(f.fd, &st) == 0) size = std::max<std::uint64_t>(size, std::uint64_t(st.st_size));
        return fail(BlobTooLarge{size, cap});
    }
    data.resize(got);
    return data;
}

// A symbolic link's content as git records it: the target text, unfollowed.
Result<std::string> read_link_text(int dir, const std::string& name, std::uint64_t size, std::string_view sent_path) {
    if (size > kSizeCap) return fail(BlobTooLarge{size, kSizeCap});
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(size) + 1, 256), '\0');
    for (;;) {
        ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
        if (n < 0) {
            // Gone, or no link any more, since it was looked at.
            if (errno == ENOENT || errno == EINVAL || errno == ENOTDIR) return fail(not_found(sent_path));
            return fail(BlobUnreadable{std::string(sent_path), system_text(errno)});
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() > kSizeCap) return fail(BlobTooLarge{target.size(), kSizeCap});
        target.resize(target.size() * 2);
    }
}

}  // namespace

std::optional<std::vector<std::string_view>> working_tree_components(std::string_view path) {
    if (path.find('\0') != std::string_view::npos || has_root_or_prefix(path)) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = std::find_if(path.begin() + at, path.end(), is_separator) - path.begin();
        std::string_view part = path.substr(at, end - at);
        if (part == ".." || is_git_folder_name(part)) return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

Result<std::string> read_file_capped(const std::filesystem::path& file, std::string_view sent_path, std::uint64_t cap) {
    // Non-blocking, so a FIFO swapped in after the type test cannot hold the read.
    Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (f.fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return fail(not_found(sent_path));
        return fail(BlobUnreadable{std::string(sent_path), system_text(error)});
    }
    return read_open_file(f, sent_path, cap);
}

// Walks down from the root one folder at a time without following any link,
// so neither a linked folder nor a link's target is ever read; the last
// component, when it is a link, gives its target text.
Result<std::string> read_working_tree(const std::filesystem::path& root, std::string_view path) {
    auto parts = working_tree_components(path);
    if (!parts) return fail(not_found(path));
    Fd dir{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return fail(not_found(path));
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        int next = ::openat(dir.fd, std::string((*parts)[i]).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(not_found(path));  // missing, a file, or a link
        dir.reset(next);
    }
    const std::string name(parts->back());
    struct stat st;
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(not_found(path));
    if (S_ISLNK(st.st_mode)) return read_link_text(dir.fd, name, std::uint64_t(st.st_size), path);
    // Folders, and FIFOs and devices whose read would never end.
    if (!S_ISREG(st.st_mode)) return fail(not_found(path));
    if (std::uint64_t(st.st_size) > kSizeCap) return fail(BlobTooLarge{std::uint64_t(st.st_size), kSizeCap});
    // Non-blocking, so a FIFO swapped in after the type test cannot hold the read.
    Fd f{::openat(dir.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)};
    if (f.fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ELOOP) return fail(not_found(path));  // gone, or swapped for a link
        return fail(BlobUnreadable{std::string(path), system_text(error)});
    }
    return read_open_file(f, path, kSizeCap);
}

}  // namespace git_core::blob

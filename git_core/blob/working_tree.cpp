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

// Component by component, so "/repo-other" does not count as under "/repo".
bool lies_under(const std::filesystem::path& file, const std::filesystem::path& root) {
    auto [r, f] = std::ranges::mismatch(root, file);
    return r == root.end();
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::vector<std::string_view>> working_tree_components(std::string_view path) {
    if (path.find('\0') != std::string_view::npos || has_root_or_prefix(path)) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = std::find_if(path.begin() + at, path.end(), is_separator) - path.begin();
        std::string_view part = path.substr(at, end - at);
        if (part == "..") return std::nullopt;
        if (!part.empty() && (part != "." || (at == 0 && parts.empty()))) parts.push_back(part);
        at = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    // A leading "." is no plain name, so the test does not look past it.
    if (is_git_folder_name(parts.front())) return std::nullopt;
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

Result<std::string> read_working_tree(const std::filesystem::path& root, std::string_view path) {
    auto parts = working_tree_components(path);
    if (!parts) return fail(not_found(path));
    std::filesystem::path joined = root;
    for (std::string_view part : *parts)
        if (part != ".") joined /= std::string(part);

    std::error_code ec;
    std::filesystem::path file = std::filesystem::canonical(joined, ec);
    if (ec) return fail(not_found(path));
    std::filesystem::path real_root = std::filesystem::canonical(root, ec);
    if (ec) return fail(not_found(path));
    if (!lies_under(file, real_root)) return fail(not_found(path));

    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return fail(not_found(path));
    // Folders, and FIFOs and devices whose read would never end.
    if (!S_ISREG(st.st_mode)) return fail(not_found(path));
    if (std::uint64_t(st.st_size) > kSizeCap) return fail(BlobTooLarge{std::uint64_t(st.st_size), kSizeCap});
    return read_file_capped(file, path);
}

}  // namespace git_core::blob

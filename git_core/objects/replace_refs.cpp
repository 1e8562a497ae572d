#include "git_core/objects/replace_refs.hpp"

#include "platform/regular_file.hpp"

#include <sys/mman.h>

#include <cstring>
#include <optional>
#include <system_error>

namespace git_core::objects {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "refs/replace/";
constexpr std::string_view kHeader = "# pack-refs with:";
constexpr std::size_t kIdColumns = 40;  // the id's digits, then a space

std::size_t line_end(std::string_view text, std::size_t at) {
    std::size_t end = text.find('\n', at);
    return end == std::string_view::npos ? text.size() : end;
}

std::size_t next_line(std::string_view text, std::size_t at) { return std::min(line_end(text, at) + 1, text.size()); }

// The first reference line at or after the line start `at` (past peeled lines).
std::size_t reference_line(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == '^') at = next_line(text, at);
    return at;
}

// The name on the reference line at `at`; nothing when the line is not "<id> <name>".
std::optional<std::string_view> name_at(std::string_view text, std::size_t at) {
    std::size_t end = line_end(text, at);
    if (end - at <= kIdColumns + 1 || text[at + kIdColumns] != ' ') return std::nullopt;
    return text.substr(at + kIdColumns + 1, end - at - kIdColumns - 1);
}

// The answer of a sorted file: the first name not below `prefix`, found by
// bisection over the lines; nothing when a line on the way is not read.
std::optional<bool> bisect(std::string_view text, std::size_t start, std::string_view prefix) {
    std::size_t lo = reference_line(text, start), hi = text.size();
    // Every name before `lo` is below the prefix, and none from `hi` on.
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        while (mid > lo && text[mid - 1] != '\n') --mid;
        mid = reference_line(text, mid);
        if (mid >= hi) mid = lo;
        auto name = name_at(text, mid);
        if (!name) return std::nullopt;
        if (*name < prefix) lo = reference_line(text, next_line(text, mid));
        else hi = mid;
    }
    if (lo >= text.size()) return false;
    auto name = name_at(text, lo);
    if (!name) return std::nullopt;
    return name->starts_with(prefix);
}

bool packed_file_has_prefix(const fs::path& file, std::string_view prefix) {
    auto regular = platform::open_regular(file);
    if (!regular || regular->info.st_size <= 0) return false;
    const auto size = static_cast<std::size_t>(regular->info.st_size);
    void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, regular->fd.get(), 0);
    if (m == MAP_FAILED) return false;
    bool found = packed_has_prefix(std::string_view(static_cast<const char*>(m), size), prefix);
    ::munmap(m, size);
    return found;
}

// A loose reference file anywhere under `folder` (libgit2 passes over lock files).
bool any_loose_file(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        if (!it->path().filename().string().ends_with(".lock")) return true;
    }
    return false;
}

}  // namespace

bool packed_has_prefix(std::string_view text, std::string_view prefix) {
    std::size_t start = 0;
    bool sorted = false;
    if (text.starts_with(kHeader)) {
        std::string_view traits = text.substr(0, line_end(text, 0));
        start = next_line(text, 0);
        for (std::size_t at = traits.find(" sorted"); at != std::string_view::npos && !sorted;
             at = traits.find(" sorted", at + 1))
            sorted = at + 7 == traits.size() || traits[at + 7] == ' ';
    }
    if (sorted)
        if (auto found = bisect(text, start, prefix)) return *found;
    // A name follows its id and a space; no name holds a space.
    for (std::size_t at = text.find(prefix, start); at != std::string_view::npos; at = text.find(prefix, at + 1))
        if (at > start && text[at - 1] == ' ') return true;
    return false;
}

bool has_replace_refs(const fs::path& common) {
    return any_loose_file(common / "refs" / "replace") || packed_file_has_prefix(common / "packed-refs", kPrefix);
}

}  // namespace git_core::objects

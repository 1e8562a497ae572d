#include "git_core/objects/object_stores.hpp"

#include "git_core/line_files.hpp"
#include "text/lines.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace git_core::objects {

namespace {

// git follows alternates this deep and no deeper.
constexpr int kMostAlternateDepth = 5;

// The object folders named in info/alternates: one a line, relative to this
// store when not absolute, "#" lines ignored. One that is not a regular file,
// or is larger than git writes it, names none (the repository's open refuses
// it: libgit2 would wait on it, or read it whole).
std::vector<std::filesystem::path> alternates(const std::filesystem::path& objects_dir) {
    std::vector<std::filesystem::path> out;
    auto text = read_line_file(objects_dir / "info" / "alternates");
    if (!text) return out;
    for (std::string_view line : text::split_lines(*text)) {
        if (line.empty() || line.front() == '#') continue;
        std::filesystem::path p(line);
        out.push_back(p.is_absolute() ? p : objects_dir / p);
    }
    return out;
}

void add_stores(const std::filesystem::path& objects_dir, int depth, std::vector<std::filesystem::path>& out) {
    out.push_back(objects_dir);
    if (depth >= kMostAlternateDepth) return;
    for (const auto& other : alternates(objects_dir)) add_stores(other, depth + 1, out);
}

}  // namespace

std::vector<std::filesystem::path> object_stores(const std::filesystem::path& objects_dir) {
    std::vector<std::filesystem::path> out;
    add_stores(objects_dir, 0, out);
    return out;
}

std::optional<StoreRefusal> unloadable_store_file(const std::vector<std::filesystem::path>& stores) {
    constexpr std::array<const char*, 2> kLoaded = {"info/alternates", "pack/multi-pack-index"};
    for (const auto& store : stores) {
        for (const char* name : kLoaded) {
            std::filesystem::path file = store / name;
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) continue;
            if (!S_ISREG(st.st_mode)) return StoreRefusal{file, "not a regular file"};
            const auto size = static_cast<std::uint64_t>(st.st_size);
            if (file.filename() == "alternates" && size > kLineFileLimit)
                return StoreRefusal{file, too_large_reason(size)};
        }
    }
    return std::nullopt;
}

}  // namespace git_core::objects

#include "git_core/objects/object_stores.hpp"

#include <fstream>
#include <string>

namespace git_core::walk {

namespace {

// git follows alternates this deep and no deeper.
constexpr int kMostAlternateDepth = 5;

// The object folders named in info/alternates: one a line, relative to this
// store when not absolute, "#" lines ignored.
std::vector<std::filesystem::path> alternates(const std::filesystem::path& objects_dir) {
    std::vector<std::filesystem::path> out;
    std::ifstream in(objects_dir / "info" / "alternates");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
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

}  // namespace git_core::walk

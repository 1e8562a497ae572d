#include "app/commands/review_args.hpp"

#include <array>

namespace app::commands {

namespace blob = git_core::blob;
using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 4> kKinds = {"working-tree", "revision", "index", "merge-base"};

Read<std::string> member(const json& v, std::string_view key) {
    auto it = v.find(key);
    if (it == v.end()) return std::unexpected(read::missing_field(key));
    return read::string(*it);
}

}  // namespace

Read<blob::BlobAt> read_blob_at(const json& v) {
    if (!v.is_object()) return std::unexpected(read::invalid_type(v, "internally tagged enum BlobAt"));
    auto kind = v.find("kind");
    if (kind == v.end()) return std::unexpected(read::missing_field("kind"));
    auto index = read::variant(*kind, std::span<const std::string_view>(kKinds));
    if (!index) return std::unexpected(index.error());
    switch (*index) {
        case 0: return blob::WorkingTree{};
        case 1: {
            auto rev = member(v, "rev");
            if (!rev) return std::unexpected(rev.error());
            return blob::Revision{std::move(*rev)};
        }
        case 2: return blob::Index{};
        default: {
            auto a = member(v, "a");
            if (!a) return std::unexpected(a.error());
            auto b = member(v, "b");
            if (!b) return std::unexpected(b.error());
            return blob::MergeBase{std::move(*a), std::move(*b)};
        }
    }
}

}  // namespace app::commands

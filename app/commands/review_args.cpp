/*
 * Turns two JSON arguments into typed values. Both readers stop at the first member that fails and
 * pass its error on unchanged, so the order of the reads decides which error the caller sees.
 * read_blob_at picks its case by the position of `kind` in a name table and reads just the members
 * that case needs. read_annotation_write goes through a Record and fills in defaults for members
 * that may be left out.
 */
#include "app/commands/review_args.hpp"

#include <array>

namespace app::commands {

namespace blob = git_core::blob;
using nlohmann::json;

namespace {

// The position of a name here is the case number in read_blob_at, so the two must be reordered
// together.
constexpr std::array<std::string_view, 4> kKinds = {"working-tree", "revision", "index", "merge-base"};

Read<std::string> member(const json& v, std::string_view key) {
    auto it = v.find(key);
    if (it == v.end()) return std::unexpected(read::missing_field(key));
    return read::string(*it);
}

}  // namespace

Read<blob::BlobAt> read_blob_at(const json& v) {
    // Has to come before the lookup: find on a value that is no object returns end(), and the
    // caller would be told of a missing `kind` instead of a wrong type.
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
        // Position 3, "merge-base". `a` is read first, so when both are absent the error names
        // `a`.
        default: {
            auto a = member(v, "a");
            if (!a) return std::unexpected(a.error());
            auto b = member(v, "b");
            if (!b) return std::unexpected(b.error());
            return blob::MergeBase{std::move(*a), std::move(*b)};
        }
    }
}

Read<AnnotationWrite> read_annotation_write(const nlohmann::json& v) {
    read::Record record(v, "AnnotationWrite");
    if (auto e = record.not_an_object()) return std::unexpected(*e);
    auto path = record.field<std::string>("path", read::string);
    if (!path) return std::unexpected(path.error());
    auto hunk = record.field_or<std::string>("hunk", "", read::string);
    if (!hunk) return std::unexpected(hunk.error());
    // Yields a position in the list, 0 for "reviewed" and 1 for "note", which the return below
    // maps to the enumeration.
    auto kind = record.field<std::size_t>("kind", [](const nlohmann::json& k) {
        return read::variant(k, {"reviewed", "note"});
    });
    if (!kind) return std::unexpected(kind.error());
    auto value = record.field_or<std::string>("value", "", read::string);
    if (!value) return std::unexpected(value.error());
    return AnnotationWrite{std::move(*path), std::move(*hunk),
                           *kind == 0 ? repo_index::AnnotationKind::reviewed : repo_index::AnnotationKind::note,
                           std::move(*value)};
}

}  // namespace app::commands

// Review marks and notes per repository, target, path and hunk (the table
// `annotations`). Every text is stored as received and compared byte for byte.
#pragma once

#include "repo_index/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace repo_index {

enum class AnnotationKind { reviewed, note };

// "reviewed" / "note": the column's and the page's text.
std::string_view kind_text(AnnotationKind kind);
// "Reviewed" / "Note": the form in log lines.
std::string_view kind_debug_text(AnnotationKind kind);
std::optional<AnnotationKind> kind_from_text(std::string_view text);

struct Annotation {
    std::string path;
    std::string hunk;  // "" for the whole file
    AnnotationKind kind = AnnotationKind::note;
    std::string value;
    std::int64_t updated_at = 0;  // seconds since 1970

    bool operator==(const Annotation&) const = default;
};

// The row's primary key; `repo` is the repository key (review::repo_key).
struct AnnotationKey {
    std::string repo;
    std::string target;
    std::string path;
    std::string hunk;
    AnnotationKind kind = AnnotationKind::note;
};

// Ordered by path, hunk, kind in byte order; rows of an unknown kind are left out.
Result<std::vector<Annotation>> list_annotations(Database& db, std::string_view repo, std::string_view target);
// Inserts the row, or replaces the value and time of the row with that key.
Result<void> set_annotation(Database& db, const AnnotationKey& key, std::string_view value, std::int64_t updated_at);
// Whether a row was removed.
Result<bool> delete_annotation(Database& db, const AnnotationKey& key);

}  // namespace repo_index

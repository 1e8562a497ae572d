/*
 * Reads the same bytes as rows and as a fingerprint, then checks that the two outcomes agree and
 * that the rows are sorted with no stage above 3.
 */
#include "fuzz/entries/entries.hpp"
#include "git_core/objects/index_snapshot.hpp"

#include <algorithm>
#include <string_view>

namespace talvoru_fuzz {

bool index_file(Bytes data) {
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    auto rows = git_core::objects::index_file::parse_rows(bytes);
    auto fingerprint = git_core::objects::index_file::parse_fingerprint(bytes);
    // Both reads walk the same entries: they take or leave a file together.
    if (rows.has_value() != fingerprint.has_value()) return false;
    // The outer results matched above, so when rows holds a value fingerprint does too and can be
    // dereferenced.
    if (rows && rows->has_value() != fingerprint->has_value()) return false;
    if (rows && *rows) {
        const auto& read = **rows;
        if (!std::is_sorted(read.begin(), read.end(), git_core::objects::index_file::row_before)) return false;
        for (const auto& row : read)
            if (row.stage > 3) return false;
    }
    return true;
}

}  // namespace talvoru_fuzz

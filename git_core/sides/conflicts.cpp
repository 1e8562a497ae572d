/*
 * Turns git's status output into a sorted list of conflicts. conflict_list runs git and passes its
 * output to parse_conflicts, which cuts it at the NULs, keeps the records that parse_record
 * accepts and sorts them. The letter table decides which status pairs count as conflicts.
 */
#include "git_core/sides/conflicts.hpp"

#include "git_core/text.hpp"

#include <algorithm>
#include <array>

namespace git_core::sides {

namespace {

struct LetterPair {
    std::string_view letters;
    ConflictKind kind;
};

// The first letter is our side and the second theirs, so "DU" was deleted by us and "UD" by them.
constexpr std::array<LetterPair, 7> kPairs{{
    {"UU", ConflictKind::both_modified},
    {"AA", ConflictKind::both_added},
    {"DD", ConflictKind::both_deleted},
    {"DU", ConflictKind::deleted_by_us},
    {"UD", ConflictKind::deleted_by_them},
    {"AU", ConflictKind::added_by_us},
    {"UA", ConflictKind::added_by_them},
}};

// Indexed by the enum's value in conflict_kind_name, so the order must follow ConflictKind
// exactly.
constexpr std::array<std::string_view, 7> kNames{"both-modified",   "both-added",  "both-deleted", "deleted-by-us",
                                                 "deleted-by-them", "added-by-us", "added-by-them"};

// "u XY sub m1 m2 m3 mW h1 h2 h3 path": the path follows the tenth space.
std::optional<Conflict> parse_record(std::string_view record) {
    if (record.size() < 2 || !record.starts_with("u ")) return std::nullopt;
    // Only ten spaces are searched for, so a path such as "my file.txt" keeps its own. In "u UU
    // N... " the first two are at 1 and 4, which makes xy the 2 characters from offset 2.
    std::array<std::size_t, 10> spaces{};
    std::size_t at = 0;
    for (std::size_t& space : spaces) {
        space = record.find(' ', at);
        if (space == std::string_view::npos) return std::nullopt;
        at = space + 1;
    }
    std::string_view xy = record.substr(spaces[0] + 1, spaces[1] - spaces[0] - 1);
    std::string_view path = record.substr(spaces[9] + 1);
    if (xy.size() != 2 || path.empty()) return std::nullopt;
    auto kind = conflict_kind_from_letters(xy);
    if (!kind) return std::nullopt;
    return Conflict{lossy_utf8(path), *kind};
}

// Byte order, a prefix before the longer path; std::string compares chars,
// which may be signed.
bool path_before(const Conflict& a, const Conflict& b) {
    return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

std::optional<ConflictKind> conflict_kind_from_letters(std::string_view xy) {
    for (const auto& pair : kPairs)
        if (pair.letters == xy) return pair.kind;
    return std::nullopt;
}

std::string_view conflict_kind_name(ConflictKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::vector<Conflict> parse_conflicts(std::string_view porcelain) {
    std::vector<Conflict> out;
    std::size_t start = 0;
    while (start < porcelain.size()) {
        std::size_t end = porcelain.find('\0', start);
        // A last record without its NUL is still parsed.
        if (end == std::string_view::npos) end = porcelain.size();
        if (auto conflict = parse_record(porcelain.substr(start, end - start))) out.push_back(std::move(*conflict));
        start = end + 1;
    }
    std::stable_sort(out.begin(), out.end(), path_before);
    return out;
}

Result<std::vector<Conflict>> conflict_list(const cli::GitProgram& git, const std::filesystem::path& root,
                                            const cli::ReadCancelFlag& cancel) {
    // --no-optional-locks keeps status from locking the index to refresh it, -z leaves paths
    // unquoted, and leaving out untracked files spares git the search for them.
    cli::Args args{"--no-optional-locks", "status", "--porcelain=v2", "-z", "--untracked-files=no"};
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, root, args, cancel); });
    if (!run) return fail(std::move(run.error()));
    if (!run->success()) return fail(cli::failure(*run, args));
    return parse_conflicts(run->out);
}

}  // namespace git_core::sides

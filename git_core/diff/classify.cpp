// A delta's identity and the review marks of its record: large, generated, test.
#include "git_core/diff/internal.hpp"

#include "git_core/text.hpp"

#include <algorithm>
#include <array>

namespace git_core::diff {

namespace {

// Builds a file's record in two steps: file_identity copies paths, ids and sizes out of libgit2's
// delta, and classify_file joins them with counts, hunks and the marks worked out from them. An
// attribute's answer on generated files, as generated_by_attribute gives it, outranks the guess
// from the name. side_id yields an id only if libgit2 flags it valid, the side exists and the id
// is not zero, so a side that was not hashed has none. attribute_sources stands apart and lists
// files that attribute answers can depend on.
std::optional<std::string> side_id(const git_diff_file& f) {
    constexpr std::uint32_t wanted = GIT_DIFF_FLAG_VALID_ID | GIT_DIFF_FLAG_EXISTS;
    if ((f.flags & wanted) != wanted || git_oid_is_zero(&f.id)) return std::nullopt;
    return oid_text(f.id);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view file_name(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Three answers: true, false, or nothing when the attribute is unspecified, unreadable or holds
// some other text. Nothing makes classify_file go by the name, so it must not be folded into
// false.
std::optional<bool> generated_by_attribute(git_repository* repo, std::string_view path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    const char* value = nullptr;
    if (git_attr_get(&value, repo, GIT_ATTR_CHECK_INDEX_THEN_FILE, p.c_str(), "linguist-generated") != 0) {
        git_error_clear();
        return std::nullopt;
    }
    switch (git_attr_value(value)) {
        case GIT_ATTR_VALUE_TRUE: return true;
        case GIT_ATTR_VALUE_FALSE: return false;
        // An attribute written with a value arrives as text, so "linguist-generated=True" counts
        // as true, in any ASCII case.
        case GIT_ATTR_VALUE_STRING:
            if (!is_valid_utf8(value)) return std::nullopt;
            if (ascii_iequal(value, "true")) return true;
            if (ascii_iequal(value, "false")) return false;
            return std::nullopt;
        default: return std::nullopt;
    }
}

FileIdentity file_identity(const git_diff_delta& delta, ChangeKind kind) {
    FileIdentity id;
    // The new side names the file; the old path stands in when the new one is null. old_path is
    // filled for renames and copies only.
    const char* path = delta.new_file.path ? delta.new_file.path : delta.old_file.path;
    id.path = path ? lossy_utf8(path) : std::string();
    if ((kind == ChangeKind::renamed || kind == ChangeKind::copied) && delta.old_file.path)
        id.old_path = lossy_utf8(delta.old_file.path);
    id.old_id = side_id(delta.old_file);
    id.new_id = side_id(delta.new_file);
    id.old_size = delta.old_file.size;
    id.new_size = delta.new_file.size;
    id.binary = (delta.flags & GIT_DIFF_FLAG_BINARY) != 0;
    return id;
}

// The limits themselves are not large: 1,048,576 bytes or 5000 changed lines pass, 5001 lines do
// not. The saturating sum matters because a wrapped 32-bit total could land below the limit.
bool is_large(std::uint64_t old_size, std::uint64_t new_size, std::uint32_t additions, std::uint32_t deletions) {
    constexpr std::uint64_t kLargeBytes = 1048576;
    return old_size > kLargeBytes || new_size > kLargeBytes || saturating_add(additions, deletions) > 5000;
}

// Looks at the last path piece only, with case respected. The name must be longer than the ending,
// so "app.js.map" is generated but a file called just ".map" is not.
bool generated_by_name(std::string_view path) {
    static constexpr std::array<std::string_view, 11> kLockFiles = {
        "go.sum",       "bun.lock",     "yarn.lock",     "bun.lockb",      "Cargo.lock",       "poetry.lock",
        "Pipfile.lock", "Gemfile.lock", "composer.lock", "pnpm-lock.yaml", "package-lock.json"};
    std::string_view name = file_name(path);
    if (name.empty()) return false;
    if (std::find(kLockFiles.begin(), kLockFiles.end(), name) != kLockFiles.end()) return true;
    for (std::string_view end : {".min.js", ".min.css", ".bundle.js", ".map"})
        if (name.size() > end.size() && name.ends_with(end)) return true;
    return false;
}

// Splits the path into pieces and tries folders first, then the name. The last piece is not held
// against the folder names: "src/Tests/util.cc" is a test, a file "src/tests" is not.
bool is_test_path(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto slash = path.find('/', start);
        std::string_view piece = path.substr(start,
                                             slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (pieces.empty()) return false;
    // Trailing and doubled slashes are passed over: the name is the last non-empty piece.
    std::string_view name = pieces.back();
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        for (std::string_view folder : {"test", "tests", "spec", "specs", "testing", "fixtures", "__tests__"})
            if (ascii_iequal(pieces[i], folder)) return true;
    std::vector<std::string_view> dots;
    start = 0;
    while (true) {
        auto dot = name.find('.', start);
        dots.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Only parts between two dots count: "a.test.ts" splits into a, test, ts and matches, while
    // "test.ts" has just two parts and does not.
    if (dots.size() >= 3)
        for (std::size_t i = 1; i + 1 < dots.size(); ++i)
            if (dots[i] == "test" || dots[i] == "spec") return true;
    if (name.ends_with("_test.go") || name.ends_with("_test.rs") || name.ends_with("Test.java") ||
        name.ends_with("Tests.cs"))
        return true;
    return name.starts_with("test_") && name.ends_with(".py");
}

FileDiff classify_file(ChangeKind kind, FileIdentity identity, std::optional<std::uint8_t> similarity,
                       std::uint32_t additions, std::uint32_t deletions, std::vector<DiffHunk> hunks,
                       std::optional<bool> by_attribute, bool lossy) {
    FileDiff f;
    f.status = kind;
    // The marks must be worked out before the moves below, which leave identity.path unspecified.
    f.is_large = is_large(identity.old_size, identity.new_size, additions, deletions);
    // An explicit false wins over the name: a "Cargo.lock" with the attribute unset by
    // "-linguist-generated" is not marked.
    f.is_generated = by_attribute ? *by_attribute : generated_by_name(identity.path);
    f.is_test = is_test_path(identity.path);
    f.path = std::move(identity.path);
    f.old_path = std::move(identity.old_path);
    f.old_id = std::move(identity.old_id);
    f.new_id = std::move(identity.new_id);
    f.similarity = similarity;
    f.additions = additions;
    f.deletions = deletions;
    f.hunks = std::move(hunks);
    f.is_binary = identity.binary;
    f.is_lossy = lossy;
    return f;
}

// The paths are listed without a check that they exist, so a caller must cope with absent files.
// The configured attributes file is added only when the setting can be read.
std::vector<std::filesystem::path> attribute_sources(git_repository* repo) {
    std::filesystem::path git_dir = git_repository_path(repo);
    std::vector<std::filesystem::path> out{git_dir / "index", git_dir / "info" / "attributes"};
    git2::Config config;
    if (git_repository_config(config.out(), repo) == 0) {
        git2::Buf buf;
        if (git_config_get_path(&buf.b, config.get(), "core.attributesfile") == 0) out.emplace_back(buf.str());
    }
    // A missing core.attributesfile is an ordinary case, yet it leaves an error behind in libgit2;
    // cleared so that a later last_message() does not pick it up.
    git_error_clear();
    return out;
}

}  // namespace git_core::diff

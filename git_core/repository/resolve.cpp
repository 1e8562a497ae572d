/*
 * Turns revision text into a commit id and, when that fails, works out which object the store
 * lacks. revision asks libgit2's parser first; after a failure it tries the text as a name, as a
 * full id and then as a base followed by ^ and ~ steps. What those tries find shapes only the
 * error, not a successful result. pair resolves two texts under one hold of the repository's lock,
 * while the functions that take a raw repository leave locking to their caller.
 */
#include "git_core/repository/resolve.hpp"

#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"

#include <git2.h>

#include <charconv>
#include <memory>

namespace git_core {

std::string oid_text(const git_oid& id) {
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, &id);
    return buf;
}

namespace {
using git2::Commit;
using git2::Object;
using git2::Reference;

bool is_hex_id(std::string_view t) {
    if (t.size() != 40 && t.size() != 64) return false;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<git_oid> parse_id(std::string_view t) {
    // Abbreviated ids are turned away, and so is a 64-digit one, which passes is_hex_id but not
    // the length test.
    if (!is_hex_id(t) || t.size() != GIT_OID_HEXSZ) return std::nullopt;
    git_oid id;
    if (git_oid_fromstrn(&id, t.data(), t.size()) != 0) return std::nullopt;
    return id;
}

// HEAD followed through its symbolic references, or a short reference name.
std::optional<git_oid> name_lookup(git_repository* repo, std::string_view text) {
    std::string t(text);
    git_oid id;
    if (t == "HEAD") {
        if (git_reference_name_to_id(&id, repo, "HEAD") == 0) return id;
        return std::nullopt;
    }
    Reference ref, resolved;
    if (git_reference_dwim(ref.out(), repo, t.c_str()) != 0) return std::nullopt;
    if (git_reference_resolve(resolved.out(), ref.get()) != 0) return std::nullopt;
    const git_oid* target = git_reference_target(resolved.get());
    if (!target) return std::nullopt;
    return *target;
}

// `parsed` tells text that names nothing from text that names an object without a commit behind
// it; navigation_finding tries its other look-ups only for the first.
std::optional<git_oid> peeled_commit(git_repository* repo, std::string_view text, bool& parsed) {
    std::string t(text);
    Object obj, peeled;
    parsed = git_revparse_single(obj.out(), repo, t.c_str()) == 0;
    if (!parsed) return std::nullopt;
    if (git_object_peel(peeled.out(), obj.get(), GIT_OBJECT_COMMIT) != 0) return std::nullopt;
    return *git_object_id(peeled.get());
}

// Walks the "^" and "~" steps of `text` from its base; answers the first id
// that the store lacks.
std::optional<git_oid> navigation_finding(git_repository* repo, std::string_view text) {
    std::size_t cut = text.find_first_of("^~");
    if (cut == std::string_view::npos || cut == 0) return std::nullopt;
    std::string_view base = text.substr(0, cut), suffix = text.substr(cut);

    bool parsed = false;
    std::optional<git_oid> current = peeled_commit(repo, base, parsed);
    if (!parsed) {
        current = name_lookup(repo, base);
        if (!current) current = parse_id(base);
    }
    if (!current) return std::nullopt;

    std::size_t i = 0;
    while (i < suffix.size()) {
        char op = suffix[i++];
        if (op != '^' && op != '~') return std::nullopt;
        // Forms such as "^{commit}" are not steps to a parent, so the walk gives up without a
        // finding.
        if (i < suffix.size() && suffix[i] == '{') return std::nullopt;
        std::size_t digits = i;
        while (i < suffix.size() && suffix[i] >= '0' && suffix[i] <= '9') ++i;
        // A step without digits counts as one, so "^" means "^1" and "~" means "~1".
        std::uint64_t count = 1;
        if (i > digits) {
            auto [ptr, ec] = std::from_chars(suffix.data() + digits, suffix.data() + i, count);
            if (ec != std::errc()) return std::nullopt;
        }
        // "^0" and "~0" stay on the same commit.
        if (count == 0) continue;
        std::uint64_t moves = op == '^' ? 1 : count;
        // "^2" makes one move to the parent at index 1, and "~3" makes three moves to the parent
        // at index 0. The clamp keeps a huge count from wrapping round to a small, valid index.
        unsigned parent_index = op == '^' ? static_cast<unsigned>(std::min<std::uint64_t>(count - 1, ~0u)) : 0;
        for (std::uint64_t m = 0; m < moves; ++m) {
            Commit commit;
            if (git_commit_lookup(commit.out(), repo, &*current) != 0) return current;
            const git_oid* parent = git_commit_parent_id(commit.get(), parent_index);
            // The commit was read but has no such parent: the text asks for too much, and nothing
            // is missing.
            if (!parent) return std::nullopt;
            current = *parent;
        }
    }
    // The loop looks up a commit only before moving off it, so the last id reached is still
    // unchecked here.
    return resolve::missing_in_tag_chain(repo, *current);
}
}  // namespace

namespace resolve {

std::optional<git_oid> missing_in_tag_chain(git_repository* repo, const git_oid& start) {
    git_oid id = start;
    for (int tags = 0;; ++tags) {
        Object obj;
        // Any failed look-up ends the walk with that id, which is `start` itself or the target of
        // the last tag read.
        if (git_object_lookup(obj.out(), repo, &id, GIT_OBJECT_ANY) != 0) return id;
        if (git_object_type(obj.get()) != GIT_OBJECT_TAG) return std::nullopt;
        // Up to 16 objects are looked up; if the sixteenth is still a tag, the walk stops with no
        // finding, which bounds long chains.
        if (tags + 1 >= kTagChainLimit) return std::nullopt;
        id = *git_tag_target_id(reinterpret_cast<const git_tag*>(obj.get()));
    }
}

EngineError object_failure(git_repository* repo, const std::optional<git_oid>& id, const Git2Failure& failure) {
    if (!id) return EngineError::other(failure.message);
    // The error names the object that failed to load, which may be a tag's target further along
    // and not `id` itself.
    if (auto missing = missing_in_tag_chain(repo, *id)) return CorruptObject{oid_text(*missing), failure.message};
    return git2::object_error(oid_text(*id), failure);
}

Result<git_oid> revision(git_repository* repo, std::string_view text) {
    std::string t(text);
    Object obj;
    int rc = git_revparse_single(obj.out(), repo, t.c_str());
    if (rc == 0) {
        Object peeled;
        int prc = git_object_peel(peeled.out(), obj.get(), GIT_OBJECT_COMMIT);
        if (prc == 0) return *git_object_id(peeled.get());
        Git2Failure f = Git2Failure::last(prc);
        if (git2::names_no_commit(prc)) return fail(RefNotFound{t});
        return fail(object_failure(repo, *git_object_id(obj.get()), f));
    }
    // Saved before the look-ups below, since each of them may replace libgit2's last error.
    Git2Failure parser = Git2Failure::last(rc);

    std::optional<git_oid> found = name_lookup(repo, text);
    if (!found) found = parse_id(text);
    if (found)
        if (auto missing = missing_in_tag_chain(repo, *found))
            return fail(CorruptObject{oid_text(*missing), parser.message});
    if (text.find_first_of("^~") != std::string_view::npos)
        if (auto missing = navigation_finding(repo, text))
            return fail(CorruptObject{oid_text(*missing), parser.message});

    return fail(git2::revision_error(t, parser));
}

Result<Pair> pair(const Repository& handle, std::string_view a, std::string_view b) {
    // Held until return, because both look-ups and location_of use the raw handle. The mutex is
    // not recursive, so the calling thread must not hold it already.
    auto locked = handle.lock();
    auto ia = revision(locked.raw, a);
    if (!ia) return fail(std::move(ia.error()));
    auto ib = revision(locked.raw, b);
    if (!ib) return fail(std::move(ib.error()));
    return Pair{*ia, *ib, location_of(locked.raw)};
}

}  // namespace resolve

}  // namespace git_core

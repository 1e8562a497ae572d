/*
 * Turns a reference or a bare object id into the object it finally names, with a commit's time and
 * a tag's message. ref_target resolves a symbolic reference and passes the id to read_target,
 * which looks the object up in libgit2 and peels tags. TargetCache tries the raw commit reader
 * first, falls back on read_target, and remembers commits and missing objects by id. An empty
 * optional inside a successful result means there is nothing to list, while an error means the
 * read failed.
 */
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/refs/refs.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

namespace git_core::refs {

namespace {
constexpr std::string_view kTarget = "git_core::git2_engine::refs";

// Only a commit has a time here, so a tag on a tree or blob gets a target but no committed_at. The
// type check also has to come before the cast.
std::optional<std::int64_t> commit_time(const git_object* obj) {
    if (git_object_type(obj) != GIT_OBJECT_COMMIT) return std::nullopt;
    return static_cast<std::int64_t>(git_commit_time(reinterpret_cast<const git_commit*>(obj)));
}
}  // namespace

Result<std::optional<RefTarget>> read_target(git_repository* repo, const git_oid* id, std::string_view ref_name) {
    git2::Object obj;
    int rc = git_object_lookup(obj.out(), repo, id, GIT_OBJECT_ANY);
    if (rc != 0) {
        // Captured before the object database is asked, since further libgit2 calls may replace
        // the last error.
        Git2Failure failure = Git2Failure::last(rc);
        if (rc == GIT_ENOTFOUND) {
            git2::Odb odb;
            // The reference is passed over only when the database itself denies having the id;
            // otherwise the lookup failure is returned.
            if (git_repository_odb(odb.out(), repo) == 0 && !git_odb_exists(odb.get(), id)) {
                platform::log::event(kTarget, platform::log::Level::warn,
                                     "ignoring a broken ref: its object is missing",
                                     {{"reference", lossy_utf8(ref_name)}, {"object", oid_text(*id)}});
                return std::optional<RefTarget>();
            }
        }
        return fail(git2::object_error(oid_text(*id), failure));
    }

    RefTarget out{};
    if (git_object_type(obj.get()) == GIT_OBJECT_TAG) {
        const auto* tag = reinterpret_cast<const git_tag*>(obj.get());
        // A message that is not UTF-8, or blank once trimmed, is left out without dropping the
        // tag.
        if (const char* message = git_tag_message(tag); message && is_valid_utf8(message)) {
            std::string_view trimmed = trim_end(message);
            if (!trimmed.empty()) out.message = std::string(trimmed);
        }
        // Peeling to "any" follows tags until the object is no tag.
        git2::Object peeled;
        rc = git_object_peel(peeled.out(), obj.get(), GIT_OBJECT_ANY);
        if (rc != 0) {
            Git2Failure failure = Git2Failure::last(rc);
            return fail(git2::object_error(oid_text(*git_tag_target_id(tag)), failure));
        }
        out.target = *git_object_id(peeled.get());
        out.committed_at = commit_time(peeled.get());
        return std::optional<RefTarget>(std::move(out));
    }
    out.target = *git_object_id(obj.get());
    out.committed_at = commit_time(obj.get());
    return std::optional<RefTarget>(std::move(out));
}

Result<std::optional<RefTarget>> ref_target(git_repository* repo, git_reference* ref) {
    // A direct reference already holds its target: resolving it would look the
    // name up again (a loose-file and a packed-refs check per reference).
    git2::Reference resolved;
    if (git_reference_type(ref) != GIT_REFERENCE_DIRECT) {
        int rc = git_reference_resolve(resolved.out(), ref);
        if (rc == GIT_ENOTFOUND) return std::optional<RefTarget>();
        if (rc != 0) return fail(EngineError::other(git2::last_message()));
    }
    const git_oid* id = git_reference_target(resolved.get() ? resolved.get() : ref);
    if (!id) return std::optional<RefTarget>();
    return read_target(repo, id, git_reference_name(ref));
}

Result<std::optional<RefTarget>> TargetCache::target(const git_oid& id, std::string_view ref_name) {
    if (auto hit = known_ids_.find(id)) {
        const std::optional<RefTarget>& known = known_[*hit];
        // Logged on every hit, because each reference on the missing object has its own name to
        // report.
        if (!known)
            platform::log::event(kTarget, platform::log::Level::warn, "ignoring a broken ref: its object is missing",
                                 {{"reference", lossy_utf8(ref_name)}, {"object", oid_text(id)}});
        return known;
    }
    walk::RawCommit commit;
    if (auto bytes = raw_.commit(id); bytes && walk::parse_raw_commit(*bytes, commit, parents_)) {
        parents_.clear();
        RefTarget out{id, commit.committer.time, std::nullopt};
        // Both containers grow together: an id's number is its position in known_, so an insert
        // without its emplace_back would shift later answers.
        known_ids_.insert(id);
        known_.emplace_back(out);
        return std::optional<RefTarget>(std::move(out));
    }
    parents_.clear();
    auto target = read_target(repo_, &id, ref_name);
    // A tag's answer is its own (each tag object is named once); a missing object's is shared.
    if (target && !*target) {
        known_ids_.insert(id);
        known_.emplace_back(std::nullopt);
    }
    return target;
}

}  // namespace git_core::refs

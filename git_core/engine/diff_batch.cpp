// The batch phase of a job: the file records of one requested stretch of
// the file order, with the index corrections and the no-change filter.
#include "git_core/engine/diff_internal.hpp"

#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <sys/stat.h>

#include <mutex>

namespace git_core::diff {

namespace {

// Limits for marking changes within lines: build_record leaves the marks out when the changed
// lines together, or either side's size, go beyond them.
inline constexpr std::size_t kSpanMaxLines = 5000;
inline constexpr std::uint64_t kSpanMaxBytes = 1048576;
inline constexpr std::uint64_t kHugeFile = 4294967296ull;

// Worked out once, even with several threads asking. If hashing fails it stays empty, and
// is_empty_blob then answers false for every id.
const std::optional<git_oid>& empty_blob_id() {
    static std::optional<git_oid> id;
    static std::once_flag once;
    std::call_once(once, [] {
        git_oid oid;
        if (git_odb_hash(&oid, "", 0, GIT_OBJECT_BLOB) == 0) id = oid;
    });
    return id;
}

bool is_empty_blob(const git_oid& id) {
    const auto& e = empty_blob_id();
    return e && git_oid_equal(&*e, &id);
}

// What is decided about one delta before its record is built. index_checks may change the kind and
// set the two flags on ids and paths; these are applied only after shows_change, which still needs
// the old id.
struct Entry {
    ChangeKind kind;
    bool from_staged = false;
    bool drop_old_id = false;
    bool show_as_removed = false;
    bool no_patch = false;
};

// D: the index decides about sparse, intent-to-add and removed-from-index files.
// Answers false when the entry yields no record.
bool index_checks(const Prepared& p, const git_diff_delta& d, Entry& e) {
    if (!p.index.get()) return true;
    if (p.working_tree) {
        // A file marked skip-worktree is meant to be absent from disk, so its absence is not a
        // deletion.
        if (e.kind == ChangeKind::deleted && d.old_file.path &&
            index_entry_has_flag(p.index.get(), d.old_file.path, kSkipWorktree))
            return false;
        // An intent-to-add entry stands in the index as an empty blob, so a diff against the index
        // calls the file modified. It is shown as added, and the placeholder's id is dropped as it
        // is no real old version.
        if (p.index_base && e.kind == ChangeKind::modified && is_empty_blob(d.old_file.id) && d.old_file.path &&
            index_entry_has_flag(p.index.get(), d.old_file.path, kIntentToAdd)) {
            e.kind = ChangeKind::added;
            e.drop_old_id = true;
        }
        return true;
    }
    if (is_empty_blob(d.new_file.id) && d.new_file.path &&
        index_entry_has_flag(p.index.get(), d.new_file.path, kIntentToAdd)) {
        // Nothing of an intent-to-add file is staged. If the old side lacks it there is no change
        // to show; if the old side has it, the file counts as removed from the index.
        if (e.kind == ChangeKind::added) return false;
        if (e.kind != ChangeKind::deleted && e.kind != ChangeKind::unmerged) {
            e.kind = ChangeKind::deleted;
            e.show_as_removed = true;
        }
    }
    return true;
}

// Goes from the most exact answer to the least: the missing object named in the message, then a
// check of the delta's blobs, then libgit2's own message.
EngineError map_patch_error(git_repository* repo, const Prepared& p, const git_diff_delta& d, const Entry& e,
                            const Git2Failure& f) {
    if (f.code == GIT_ENOTFOUND)
        if (auto id = missing_object_id(f.message)) return BlobMissing{*id};
    if (auto err = check_delta_blobs(repo, &d, e.from_staged || !p.working_tree)) return *err;
    return EngineError::other(f.message);
}

// libgit2 gives the working folder with a trailing slash, so the path is simply appended. There is
// no result for a bare repository or a path that is not valid UTF-8.
std::optional<std::string> work_file(git_repository* repo, const char* path) {
    const char* workdir = git_repository_workdir(repo);
    if (!workdir || !path || !is_valid_utf8(path)) return std::nullopt;
    return std::string(workdir) + path;
}

// J: files that show no change in the end leave the batch.
bool shows_change(git_repository* repo, const Prepared& p, const git_diff_delta& d, const Entry& e, FileDiff& f) {
    if (!p.ignore_whitespace && !p.working_tree) return true;
    bool same_mode = d.old_file.mode == d.new_file.mode;
    // A whitespace-only edit ends up with no hunks when whitespace is ignored. Binary files and
    // files without a patch have none either, so they are exempt, and a changed mode is a change
    // in itself.
    if (e.kind == ChangeKind::modified && !e.no_patch && !f.is_binary && f.hunks.empty() && same_mode) return false;
    if (!p.working_tree) return true;
    // The new side of a working file may have no id yet. It is taken from the delta for a
    // submodule and from the file's content otherwise, so that the test below can drop a file that
    // was touched but holds the same content.
    if (e.kind != ChangeKind::deleted && !f.new_id && !e.no_patch) {
        if (mode_type(d.new_file.mode) == ModeType::gitlink) {
            if (!git_oid_is_zero(&d.new_file.id)) f.new_id = oid_text(d.new_file.id);
        } else if (auto file = work_file(repo, d.new_file.path)) {
            f.new_id = content_key(*file, mode_type(d.new_file.mode) == ModeType::link);
        }
    }
    if (e.kind == ChangeKind::modified && f.old_id && f.new_id && *f.old_id == *f.new_id && same_mode &&
        mode_type(d.new_file.mode) != ModeType::gitlink)
        return false;
    return true;
}

std::optional<std::uint8_t> similarity_of(const git_diff_delta& d, ChangeKind kind) {
    if (kind != ChangeKind::renamed && kind != ChangeKind::copied) return std::nullopt;
    return static_cast<std::uint8_t>(std::min<std::uint16_t>(d.similarity, 100));
}

// One record, or nothing when the entry yields none.
Result<std::optional<FileDiff>> build_record(git_repository* repo, Prepared& p, std::size_t i, const PageRequest& request) {
    Entry e{};
    git_diff* diff = p.main.get();
    // i is a place in the display order, while the diff is addressed by delta index. A delta with
    // a staged counterpart is replaced by that one, and from here on both diff and index refer to
    // the staged diff.
    std::size_t delta_index = p.order[i];
    if (p.staged_counterparts && (*p.staged_counterparts)[delta_index]) {
        diff = p.staged.get();
        delta_index = *(*p.staged_counterparts)[delta_index];
        e.from_staged = true;
    }
    const git_diff_delta* delta = git_diff_get_delta(diff, delta_index);
    if (!delta) return std::nullopt;
    auto kind = kind_of_status(delta->status);
    if (!kind) return std::nullopt;
    e.kind = *kind;
    if (!index_checks(p, *delta, e)) return std::nullopt;

    Patch patch;
    FileDiff record;
    if (int rc = git_patch_from_diff(patch.out(), diff, delta_index); rc != 0) {
        Git2Failure failure = Git2Failure::last(rc);
        // Only a working file that could not be read from disk may go on without a patch. Staged,
        // deleted and committed sides come from the object database, so there a failure is a real
        // error.
        if (e.from_staged || e.kind == ChangeKind::deleted || !p.working_tree ||
            (failure.klass != GIT_ERROR_FILESYSTEM && failure.klass != GIT_ERROR_OS))
            return fail(map_patch_error(repo, p, *delta, e, failure));
        // The unreadable file must not hide a missing blob, which is still reported as an error.
        if (auto err = check_delta_blobs(repo, delta, false)) return fail(std::move(*err));
        platform::log::event(kTarget, platform::log::Level::debug, "listing a working file its patch could not read",
                             {{"error", failure.message}});
        e.no_patch = true;
        record = classify_file(repo, e.kind, file_identity(*delta, e.kind), std::nullopt, 0, 0, {}, p.attribute_flag, false);
        // The content was not read, so no new id can be claimed; no_patch also keeps shows_change
        // from working one out.
        record.new_id.reset();
        struct stat st {};
        // A file of 4 GiB or more is listed as large and binary, and does get an id from its
        // content.
        if (auto file = work_file(repo, delta->new_file.path); file && ::stat(file->c_str(), &st) == 0 &&
                                                                static_cast<std::uint64_t>(st.st_size) >= kHugeFile) {
            record.is_binary = true;
            record.is_large = true;
            record.new_id = content_key(*file, false);
        }
    } else {
        const git_diff_delta* own = git_patch_get_delta(patch.get());
        // Identity and similarity come from the patch's own delta, while the index checks and
        // shows_change use the one from the diff.
        FileIdentity identity = file_identity(*own, e.kind);
        std::size_t context = 0, additions = 0, deletions = 0;
        if (git_patch_line_stats(&context, &additions, &deletions, patch.get()) != 0)
            return fail(EngineError::other(git2::last_message()));
        // 3000 added and 2000 deleted lines make 5000 and still get marks; one more line does not.
        bool spans = p.intra_line && saturating_add(static_cast<std::uint32_t>(std::min<std::size_t>(additions, 0xFFFFFFFFu)), deletions) <= kSpanMaxLines &&
                     identity.old_size <= kSpanMaxBytes && identity.new_size <= kSpanMaxBytes;
        auto rows = build_hunks(patch.get(), spans, *request.cancel);
        if (!rows) return fail(std::move(rows.error()));
        record = classify_file(repo, e.kind, std::move(identity), similarity_of(*own, e.kind), rows->additions,
                               rows->deletions, std::move(rows->hunks), p.attribute_flag, rows->lossy);
    }
    if (!shows_change(repo, p, *delta, e, record)) return std::nullopt;
    if (e.drop_old_id) record.old_id.reset();
    if (e.show_as_removed) {
        // The file is shown as gone, so it goes by its old path, with no rename source and no new
        // id.
        record.path = delta->old_file.path ? lossy_utf8(delta->old_file.path) : std::string();
        record.old_path.reset();
        record.new_id.reset();
    }
    return std::optional(std::move(record));
}

}  // namespace

Result<PageBatch> build_batch(git_repository* repo, Prepared& prepared, const PageRequest& request) {
    PageBatch batch;
    std::uint64_t end = request.start + request.count;
    if (end < request.start) end = UINT64_MAX;
    if (end > prepared.order.size()) return batch;
    for (std::uint64_t i = request.start; i < end; ++i) {
        // Checked before each file, so a cancel waits for one record at most. Cancelling or a
        // failed record discards the records already built for this batch.
        if (request.cancel->load()) return fail(Cancelled{});
        auto record = build_record(repo, prepared, static_cast<std::size_t>(i), request);
        if (!record) return fail(std::move(record.error()));
        // An entry without a record is skipped, not replaced by a later one, so a batch can be
        // shorter than the stretch asked for, or empty.
        if (!*record) continue;
        batch.additions = saturating_add(batch.additions, (*record)->additions);
        batch.deletions = saturating_add(batch.deletions, (*record)->deletions);
        batch.files.push_back(std::move(**record));
    }
    return batch;
}

void serve_job(git_repository* repo, Prepared& prepared, Receiver<PageRequest>& requests, Sender<BatchReply>& batches) {
    while (auto request = requests.recv()) {
        if (batches.send(build_batch(repo, prepared, *request))) return;
    }
}

}  // namespace git_core::diff

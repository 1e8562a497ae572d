// The batch phase of a job: the file records of one requested stretch of
// the file order, with the index corrections and the no-change filter.
//
// A large stretch runs in two stages: the worker thread makes each file's
// patch with libgit2 (the only stage that touches the repository), and a
// finishing thread turns the patches into rows, spans and the record's text
// (the job's writer), in file order, while the worker makes the next patches.
#include "git_core/diff/internal.hpp"

#include "git_core/libgit2/read_again.hpp"
#include "git_core/text.hpp"
#include "platform/thread_queue.hpp"
#include "platform/log.hpp"
#include "platform/threads.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <algorithm>
#include <cstring>
#include <variant>

namespace git_core::diff {

namespace {

inline constexpr std::size_t kSpanMaxLines = 5000;
inline constexpr std::uint64_t kSpanMaxBytes = 1048576;
inline constexpr std::uint64_t kHugeFile = 4294967296ull;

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
        if (e.kind == ChangeKind::deleted && d.old_file.path &&
            index_entry_has_flag(p.index.get(), d.old_file.path, kSkipWorktree))
            return false;
        if (p.index_base && e.kind == ChangeKind::modified && is_empty_blob(d.old_file.id) && d.old_file.path &&
            index_entry_has_flag(p.index.get(), d.old_file.path, kIntentToAdd)) {
            e.kind = ChangeKind::added;
            e.drop_old_id = true;
        }
        return true;
    }
    if (is_empty_blob(d.new_file.id) && d.new_file.path &&
        index_entry_has_flag(p.index.get(), d.new_file.path, kIntentToAdd)) {
        if (e.kind == ChangeKind::added) return false;
        if (e.kind != ChangeKind::deleted && e.kind != ChangeKind::unmerged) {
            e.kind = ChangeKind::deleted;
            e.show_as_removed = true;
        }
    }
    return true;
}

EngineError map_patch_error(git_repository* repo, const Prepared& p, const git_diff_delta& d, const Entry& e,
                            const Git2Failure& f) {
    if (f.code == GIT_ENOTFOUND)
        if (auto id = missing_object_id(f.message)) return BlobMissing{*id};
    if (auto err = check_delta_blobs(repo, &d, e.from_staged || !p.working_tree)) return *err;
    return EngineError::other(f.message);
}

std::optional<std::string> work_file(const char* workdir, const char* path) {
    if (!workdir || !path || !is_valid_utf8(path)) return std::nullopt;
    return std::string(workdir) + path;
}

// J: files that show no change in the end leave the batch.
bool shows_change(const char* workdir, const Prepared& p, const git_diff_delta& d, const Entry& e, FileDiff& f) {
    if (!p.ignore_whitespace && !p.working_tree) return true;
    bool same_mode = d.old_file.mode == d.new_file.mode;
    if (e.kind == ChangeKind::modified && !e.no_patch && !f.is_binary && f.hunks.empty() && same_mode) return false;
    if (!p.working_tree) return true;
    if (e.kind != ChangeKind::deleted && !f.new_id && !e.no_patch) {
        if (mode_type(d.new_file.mode) == ModeType::gitlink) {
            if (!git_oid_is_zero(&d.new_file.id)) f.new_id = oid_text(d.new_file.id);
        } else if (auto file = work_file(workdir, d.new_file.path)) {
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

// K: the corrections of the index checks, once the record is settled.
void correct(const git_diff_delta& d, const Entry& e, FileDiff& record) {
    if (e.drop_old_id) record.old_id.reset();
    if (e.show_as_removed) {
        record.path = d.old_file.path ? lossy_utf8(d.old_file.path) : std::string();
        record.old_path.reset();
        record.new_id.reset();
    }
}

// A file whose patch is made, waiting for its rows (H to K).
struct Patched {
    const git_diff_delta* delta;  // stays valid as long as the job's diffs
    Entry entry;
    Patch patch;
    FileIdentity identity;
    std::optional<std::uint8_t> similarity;
    std::optional<bool> by_attribute;
    bool spans = false;
    std::optional<TypeChangeSides> type_change;  // rows from these instead of the empty patch
    std::optional<WholeFile> whole;              // rows from its blob, with no patch
    std::shared_ptr<const void> sides;           // what a plain work file's or a rename's patch points into
};

// What the first stage makes of one entry: no record, a finished record
// (a file listed without patch), or a patch to finish.
using Started = std::variant<std::monostate, FileDiff, Patched>;

std::optional<bool> attribute_answer(git_repository* repo, const Prepared& p, std::string_view path) {
    if (!p.attribute_flag || p.attributes.unattributed(path)) return std::nullopt;
    return generated_by_attribute(repo, path);
}

// I: a working file whose patch could not be read is listed without one.
FileDiff record_without_patch(git_repository* repo, const Prepared& p, const git_diff_delta& delta, const Entry& e) {
    FileIdentity identity = file_identity(delta, e.kind);
    auto by_attribute = attribute_answer(repo, p, identity.path);
    FileDiff record = classify_file(e.kind, std::move(identity), std::nullopt, 0, 0, {}, by_attribute, false);
    record.new_id.reset();
    struct stat st {};
    if (auto file = work_file(git_repository_workdir(repo), delta.new_file.path);
        file && ::stat(file->c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kHugeFile) {
        record.is_binary = true;
        record.is_large = true;
        record.new_id = content_key(*file, false);
    }
    return record;
}

// The patch's line counts decide whether the rows get spans; false when
// libgit2 cannot count them (its error is left set).
bool take_patch(git_repository* repo, const Prepared& p, Patched& out, Patch patch) {
    std::size_t context = 0, additions = 0, deletions = 0;
    if (git_patch_line_stats(&context, &additions, &deletions, patch.get()) != 0) return false;
    out.spans = p.intra_line &&
                saturating_add(static_cast<std::uint32_t>(std::min<std::size_t>(additions, 0xFFFFFFFFu)), deletions) <=
                    kSpanMaxLines &&
                out.identity.old_size <= kSpanMaxBytes && out.identity.new_size <= kSpanMaxBytes;
    out.by_attribute = attribute_answer(repo, p, out.identity.path);
    out.patch = std::move(patch);
    return true;
}

// Which whole side an entry shows: a deleted file's old blob, an added file's
// new blob, or in the work tree an added file (untracked, or added with intent
// to add) as git would store it; nothing when its patch is to be made.
std::optional<LineKind> whole_side(const Prepared& p, const git_diff_delta& delta, const Entry& e) {
    if (e.kind == ChangeKind::deleted && delta.status == GIT_DELTA_DELETED) return LineKind::removed;
    if (e.kind != ChangeKind::added) return std::nullopt;
    if (delta.status == GIT_DELTA_ADDED) return LineKind::added;
    bool work_side = p.working_tree && !e.from_staged;
    if (work_side && (delta.status == GIT_DELTA_UNTRACKED || (delta.status == GIT_DELTA_MODIFIED && e.drop_old_id)))
        return LineKind::added;
    return std::nullopt;
}

// An added or deleted file: its rows come from its blob or its work file. The diff's delta has the ids, paths and
// similarity; libgit2's view of the content has the sizes.
std::optional<Patched> whole_file_entry(git_repository* repo, const Prepared& p, const git_diff_delta& delta,
                                        const Entry& e) {
    auto side = whole_side(p, delta, e);
    if (!side) return std::nullopt;
    git_diff_options options = base_options(p.context, p.ignore_whitespace);
    auto whole = whole_file(repo, p.attributes, delta, *side, p.working_tree && !e.from_staged, options);
    if (!whole) return std::nullopt;
    FileIdentity identity = file_identity(delta, e.kind);
    identity.old_size = whole->old_size;
    identity.new_size = whole->new_size;
    identity.binary = whole->binary;
    if (whole->work_file_id && !identity.new_id) identity.new_id = oid_text(*whole->work_file_id);
    Patched out{&delta, e, {}, std::move(identity), similarity_of(delta, e.kind), std::nullopt, false, {}, {}, {}};
    out.by_attribute = attribute_answer(repo, p, out.identity.path);
    out.whole = std::move(whole);
    return out;
}

// A modified work file that git stores as it is: its patch is made from its
// bytes and its index blob, without libgit2's lookups of its attributes.
std::optional<Patched> plain_work_entry(git_repository* repo, Prepared& p, const git_diff_delta& delta,
                                        const Entry& e) {
    if (!p.working_tree || e.from_staged || e.kind != ChangeKind::modified) return std::nullopt;
    git_diff_options options = base_options(p.context, p.ignore_whitespace);
    auto plain = plain_work_patch(repo, p.attributes, delta, options);
    if (!plain) return std::nullopt;
    const git_diff_delta* own = git_patch_get_delta(plain->patch.get());
    FileIdentity identity = file_identity(delta, e.kind);
    identity.new_id = oid_text(plain->work_id);
    identity.old_size = own->old_file.size;
    identity.new_size = own->new_file.size;
    identity.binary = (own->flags & GIT_DIFF_FLAG_BINARY) != 0;
    Patched out{&delta, e, {}, std::move(identity), similarity_of(delta, e.kind), std::nullopt, false, {}, {}, {}};
    out.sides = std::move(plain->sides);
    if (!take_patch(repo, p, out, std::move(plain->patch))) {
        git_error_clear();
        return std::nullopt;
    }
    return out;
}

// A rename paired by the engine's detection: its patch is made from its two
// sides; the pair's delta has the ids, paths and similarity.
Result<Patched> renamed_entry(git_repository* repo, const Prepared& p, const git_diff_delta& delta, const Entry& e) {
    auto made = renamed_patch(repo, delta, base_options(p.context, p.ignore_whitespace));
    if (!made) return fail(std::move(made.error()));
    const git_diff_delta* own = git_patch_get_delta(made->patch.get());
    FileIdentity identity = file_identity(delta, e.kind);
    identity.old_size = own->old_file.size;
    identity.new_size = own->new_file.size;
    identity.binary = (own->flags & GIT_DIFF_FLAG_BINARY) != 0;
    Patched out{&delta, e,  {}, std::move(identity),   similarity_of(delta, e.kind), std::nullopt,
                false,  {}, {}, std::move(made->owner)};
    if (!take_patch(repo, p, out, std::move(made->patch))) return fail(EngineError::other(git2::last_message()));
    return out;
}

// A rename of equal contents that no attribute file reaches shows no lines:
// its record needs the blob's size and whether it is binary, not a patch.
std::optional<FileDiff> unchanged_rename(git_repository* repo, const Prepared& p, const git_diff_delta& delta,
                                         const Entry& e) {
    git2::Blob blob;
    if (git_blob_lookup(blob.out(), repo, &delta.new_file.id) != 0) {
        git_error_clear();
        return std::nullopt;  // the patch's way tells what is wrong
    }
    std::string_view content(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                             static_cast<std::size_t>(git_blob_rawsize(blob.get())));
    FileIdentity identity = file_identity(delta, e.kind);
    identity.old_size = identity.new_size = content.size();
    identity.binary = binary_content(content);
    auto by_attribute = attribute_answer(repo, p, identity.path);
    return classify_file(e.kind, std::move(identity), similarity_of(delta, e.kind), 0, 0, {}, by_attribute, false);
}

// A modified file whose large sides are binary by their first bytes shows no
// lines: its record needs the two sizes, not a patch that reads both whole.
// Nothing when that does not settle it; nothing inside when it shows no change.
std::optional<std::optional<FileDiff>> binary_modified(git_repository* repo, const Prepared& p,
                                                       const git_diff_delta& delta, const Entry& e,
                                                       const char* workdir) {
    if (e.kind != ChangeKind::modified || delta.status != GIT_DELTA_MODIFIED) return std::nullopt;
    git_diff_options options = base_options(p.context, p.ignore_whitespace);
    auto old_side = probe_binary(repo, delta.old_file, false, options);
    if (!old_side) return std::nullopt;
    auto new_side = probe_binary(repo, delta.new_file, false, options);
    if (!new_side && p.working_tree && !e.from_staged) new_side = probe_binary(repo, delta.new_file, true, options);
    if (!new_side || !(old_side->binary || new_side->binary)) return std::nullopt;
    FileIdentity identity = file_identity(delta, e.kind);
    identity.old_size = old_side->size;
    identity.new_size = new_side->size;
    identity.binary = true;
    auto by_attribute = attribute_answer(repo, p, identity.path);
    FileDiff record = classify_file(e.kind, std::move(identity), std::nullopt, 0, 0, {}, by_attribute, false);
    if (!shows_change(workdir, p, delta, e, record)) return std::optional<FileDiff>();
    correct(delta, e, record);
    return std::optional(std::move(record));
}

// An untracked file named by git's status whose bytes did not make its
// record (no longer a regular file, a large one, one that cannot be read):
// libgit2's diff of that one path, kept for the job, stands for it.
Result<const Deltas*> walked_untracked(git_repository* repo, Prepared& p, const char* path) {
    git_diff_options options = base_options(p.context, p.ignore_whitespace);
    options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
    Pathspec holder;
    set_literal_pathspec(options, holder, {path});
    Diff diff;
    if (git2::read_again_while_changing(
            [&] { return git_diff_index_to_workdir(diff.out(), repo, p.index.get(), &options); }) != 0)
        return fail(EngineError::other(git2::last_message()));
    p.walked.push_back(std::make_unique<Deltas>(std::move(diff)));
    return p.walked.back().get();
}

// A to G: everything that needs the repository.
Result<Started> start_record(git_repository* repo, Prepared& p, std::size_t i) {
    Entry e{};
    const Deltas* deltas = &p.main;
    std::size_t delta_index = p.order[i];
    if (p.staged_counterparts && (*p.staged_counterparts)[delta_index]) {
        deltas = &p.staged;
        delta_index = *(*p.staged_counterparts)[delta_index];
        e.from_staged = true;
    }
    const git_diff_delta* delta = deltas->at(delta_index);
    if (!delta) return Started{};
    if (p.untracked && !e.from_staged)
        if (auto record = p.untracked->take(i)) return Started{std::move(*record)};
    if (deltas->own_untracked(delta_index)) {
        auto walked = walked_untracked(repo, p, delta->new_file.path);
        if (!walked) return fail(std::move(walked.error()));
        deltas = *walked;
        delta_index = 0;
        delta = deltas->at(delta_index);
        if (!delta) return Started{};
    }
    auto kind = kind_of_status(delta->status);
    if (!kind) return Started{};
    e.kind = *kind;
    if (!index_checks(p, *delta, e)) return Started{};
    if (!e.from_staged && p.unchanged_renames.contains(delta_index))
        if (auto record = unchanged_rename(repo, p, *delta, e)) return Started{std::move(*record)};
    if (deltas->paired(delta_index)) {
        auto renamed = renamed_entry(repo, p, *delta, e);
        if (!renamed) return fail(std::move(renamed.error()));
        return Started{std::move(*renamed)};
    }
    if (auto whole = whole_file_entry(repo, p, *delta, e)) return Started{std::move(*whole)};
    if (auto plain = plain_work_entry(repo, p, *delta, e)) return Started{std::move(*plain)};
    if (auto binary = binary_modified(repo, p, *delta, e, git_repository_workdir(repo))) {
        if (!*binary) return Started{};
        return Started{std::move(**binary)};
    }

    Patch patch;
    git_diff* diff = deltas->diff();
    if (int rc = git_patch_from_diff(patch.out(), diff, delta_index); rc != 0) {
        Git2Failure failure = Git2Failure::last(rc);
        if (e.from_staged || e.kind == ChangeKind::deleted || !p.working_tree ||
            (failure.klass != GIT_ERROR_FILESYSTEM && failure.klass != GIT_ERROR_OS))
            return fail(map_patch_error(repo, p, *delta, e, failure));
        if (auto err = check_delta_blobs(repo, delta, false)) return fail(std::move(*err));
        platform::log::event(kTarget, platform::log::Level::debug, "listing a working file its patch could not read",
                             {{"error", failure.message}});
        e.no_patch = true;
        FileDiff record = record_without_patch(repo, p, *delta, e);
        if (!shows_change(git_repository_workdir(repo), p, *delta, e, record)) return Started{};
        correct(*delta, e, record);
        return Started{std::move(record)};
    }
    const git_diff_delta* own = git_patch_get_delta(patch.get());
    Patched out{delta, e,  {}, file_identity(*own, e.kind), similarity_of(*own, e.kind), std::nullopt, false,
                {},    {}, {}};
    if (!take_patch(repo, p, out, std::move(patch))) return fail(EngineError::other(git2::last_message()));
    if (e.kind == ChangeKind::type_changed && git_patch_num_hunks(out.patch.get()) == 0 && !out.identity.binary) {
        auto sides = type_change_sides(repo, *own, p.working_tree && !e.from_staged);
        if (!sides) return fail(std::move(sides.error()));
        out.type_change = std::move(*sides);
    }
    return Started{std::move(out)};
}

// A whole file's rows of more than this are left to the instalment's writer,
// which hands them on while it writes them: written ahead, their text would be
// held whole, beside the blob, until the instalment is sent.
inline constexpr std::size_t kWrittenAheadMaxText = std::size_t{1} << 20;

bool written_late(const FileDiff& record) {
    return std::ranges::any_of(
        record.hunks, [](const DiffHunk& h) { return h.whole && h.whole->text.size() > kWrittenAheadMaxText; });
}

// H to K: the rows, the record and its text; reads the patch only, so it may
// run beside the next start_record.
Result<std::optional<FileDiff>> finish_record(const char* workdir, const Prepared& p, Patched item,
                                              const cli::ReadCancelFlag& cancel) {
    // Rows written ahead are written from the blob's text, with no row each.
    auto rows = item.whole         ? whole_file_rows(std::move(*item.whole), p.write_ahead != nullptr, cancel)
                : item.type_change ? type_change_rows(*item.type_change, base_options(p.context, p.ignore_whitespace),
                                                      item.identity.binary, cancel)
                                   : build_hunks(item.patch.get(), item.spans, cancel);
    if (!rows) return fail(std::move(rows.error()));
    item.patch = Patch();
    item.sides.reset();
    item.whole.reset();
    FileDiff record = classify_file(item.entry.kind, std::move(item.identity), item.similarity, rows->additions,
                                    rows->deletions, std::move(rows->hunks), item.by_attribute, rows->lossy);
    if (!shows_change(workdir, p, *item.delta, item.entry, record)) return std::nullopt;
    correct(*item.delta, item.entry, record);
    // Dropped only now: the counts and the checks above read the rows.
    if (!p.hunks) record.hunks.clear();
    if (p.write_ahead && !written_late(record)) {
        record.rendered = p.write_ahead(record);
        // The text stands for the rows from here on: a large file's rows go now.
        record.hunks = {};
    }
    return std::optional(std::move(record));
}

// The records of a stretch in file order, with their totals.
class BatchSink {
public:
    void add(FileDiff record) {
        batch_.additions = saturating_add(batch_.additions, record.additions);
        batch_.deletions = saturating_add(batch_.deletions, record.deletions);
        batch_.files.push_back(std::move(record));
    }
    PageBatch take() { return std::move(batch_); }

private:
    PageBatch batch_;
};

// The handover between the two stages holds at most this many files, so an
// instalment of large files does not hold all its patches at once.
inline constexpr std::size_t kInFlight = 8;

// Stretches shorter than this are built on the worker alone: a thread
// costs more than it saves on a few files.
inline constexpr std::uint64_t kTwoStageMin = 16;

Result<void> finish_into(BatchSink& sink, Started item, const char* workdir, const Prepared& p,
                         const cli::ReadCancelFlag& cancel) {
    if (auto* ready = std::get_if<FileDiff>(&item)) {
        sink.add(std::move(*ready));
    } else if (auto* patched = std::get_if<Patched>(&item)) {
        auto record = finish_record(workdir, p, std::move(*patched), cancel);
        if (!record) return fail(std::move(record.error()));
        if (*record) sink.add(std::move(**record));
    }
    return {};
}

Result<PageBatch> build_on_worker(git_repository* repo, Prepared& p, std::uint64_t start, std::uint64_t end,
                                  const cli::ReadCancelFlag& cancel) {
    BatchSink sink;
    const char* workdir = git_repository_workdir(repo);
    for (std::uint64_t i = start; i < end; ++i) {
        if (cancel.load()) return fail(Cancelled{});
        auto started = start_record(repo, p, static_cast<std::size_t>(i));
        if (!started) return fail(std::move(started.error()));
        if (auto done = finish_into(sink, std::move(*started), workdir, p, cancel); !done)
            return fail(std::move(done.error()));
    }
    return sink.take();
}

// The finishing stage's error comes from an earlier file than the first
// stage's, so it wins; the first stage stops at the first file after it.
Result<PageBatch> build_in_two_stages(git_repository* repo, Prepared& p, std::uint64_t start, std::uint64_t end,
                                      const cli::ReadCancelHandle& cancel) {
    const char* workdir = git_repository_workdir(repo);
    auto [handover, from_worker] = platform::bounded_queue<Started>(kInFlight);
    auto inbox = std::make_shared<platform::Receiver<Started>>(std::move(from_worker));
    auto finisher = platform::spawn_with_result(
        {"talvoru-diffrow"}, [inbox, workdir, &p, cancel]() -> Result<PageBatch> {
            BatchSink sink;
            while (auto item = inbox->recv()) {
                if (auto done = finish_into(sink, std::move(*item), workdir, p, *cancel); !done) {
                    inbox->close();  // the worker's next send fails; waiting items are dropped
                    return fail(std::move(done.error()));
                }
            }
            return sink.take();
        });
    if (!finisher) return build_on_worker(repo, p, start, end, *cancel);
    std::optional<EngineError> first_stage_error;
    for (std::uint64_t i = start; i < end; ++i) {
        if (cancel->load()) {
            first_stage_error = Cancelled{};
            break;
        }
        auto started = start_record(repo, p, static_cast<std::size_t>(i));
        if (!started) {
            first_stage_error = std::move(started.error());
            break;
        }
        if (!handover.send(std::move(*started))) break;
    }
    handover.close();
    auto finished = finisher->join();
    if (!finished) return fail(EngineError::other("the diff thread ended early"));
    if (!*finished) return fail(std::move(finished->error()));
    if (first_stage_error) return fail(std::move(*first_stage_error));
    return std::move(**finished);
}

// --- patch threads: a diff between commits, its patches made from the blobs ---
//
// A file of such a diff needs nothing but its two blobs, so a patch thread
// makes its patch with git_patch_from_blobs on its own repository handle,
// beside the other patch threads, with the diff's options and paths (the same
// attributes and driver). Whatever is unusual (other file kinds, equal blobs, a blob
// that cannot be read, any failure) goes back to the worker, which makes
// that file as before, so errors and special cases answer as they did.

bool patch_threads_usable(const Prepared& p) { return !p.working_tree && !p.index.get() && !p.staged_counterparts; }

std::size_t patch_thread_count() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 4);
}

bool regular_blob(const git_diff_file& f) {
    ModeType t = mode_type(f.mode);
    return t == ModeType::blob || t == ModeType::executable;
}

using Blob = git2::Owned<git_blob, git_blob_free>;

// Nothing: the worker makes this file itself. Otherwise the file's record,
// or nothing inside when it yields none.
std::optional<std::optional<FileDiff>> patch_thread_record(git_repository* repo, const Prepared& p, std::size_t i,
                                                           const cli::ReadCancelFlag& cancel) {
    const git_diff_delta* delta = p.main.at(p.order[i]);
    if (!delta) return std::nullopt;
    if (p.main.paired(p.order[i])) {
        Entry e{ChangeKind::renamed};
        if (p.unchanged_renames.contains(p.order[i]))
            if (auto record = unchanged_rename(repo, p, *delta, e)) return std::optional(std::move(*record));
        auto renamed = renamed_entry(repo, p, *delta, e);
        if (!renamed) return std::nullopt;
        auto record = finish_record(nullptr, p, std::move(*renamed), cancel);
        if (!record) return std::nullopt;
        return std::move(*record);
    }
    bool has_old = true, has_new = true;
    switch (delta->status) {
        case GIT_DELTA_ADDED: has_old = false; break;
        case GIT_DELTA_DELETED: has_new = false; break;
        case GIT_DELTA_MODIFIED:
        case GIT_DELTA_RENAMED:
        case GIT_DELTA_COPIED: break;
        default: return std::nullopt;
    }
    auto kind = kind_of_status(delta->status);
    if (!kind) return std::nullopt;
    if ((has_old && !regular_blob(delta->old_file)) || (has_new && !regular_blob(delta->new_file))) return std::nullopt;
    if (has_old && has_new && git_oid_equal(&delta->old_file.id, &delta->new_file.id)) return std::nullopt;
    if (auto binary = binary_modified(repo, p, *delta, Entry{*kind}, nullptr)) return binary;
    if (auto whole = whole_file_entry(repo, p, *delta, Entry{*kind})) {
        auto record = finish_record(nullptr, p, std::move(*whole), cancel);
        if (!record) return std::nullopt;
        return std::move(*record);
    }
    Blob old_blob, new_blob;
    if ((has_old && git_blob_lookup(old_blob.out(), repo, &delta->old_file.id) != 0) ||
        (has_new && git_blob_lookup(new_blob.out(), repo, &delta->new_file.id) != 0)) {
        git_error_clear();
        return std::nullopt;
    }
    git_diff_options options = base_options(p.context, p.ignore_whitespace);
    // Without paths libgit2 takes the default driver without looking up the attributes.
    const bool unattributed = (!has_old || p.attributes.unattributed(delta->old_file.path)) &&
                              (!has_new || p.attributes.unattributed(delta->new_file.path));
    Patch patch;
    if (git_patch_from_blobs(patch.out(), old_blob.get(), unattributed ? "" : delta->old_file.path, new_blob.get(),
                             unattributed ? "" : delta->new_file.path, &options) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    const git_diff_delta* own = git_patch_get_delta(patch.get());
    Entry e{};
    e.kind = *kind;
    // The diff's delta has the ids, paths and similarity; the blob patch
    // knows what the diff's patch would have learnt: sizes, binary or not.
    FileIdentity identity = file_identity(*delta, e.kind);
    identity.old_size = own->old_file.size;
    identity.new_size = own->new_file.size;
    identity.binary = (own->flags & GIT_DIFF_FLAG_BINARY) != 0;
    Patched out{delta, e, {}, std::move(identity), similarity_of(*delta, e.kind), std::nullopt, false, {}, {}, {}};
    if (!take_patch(repo, p, out, std::move(patch))) {
        git_error_clear();
        return std::nullopt;
    }
    auto record = finish_record(nullptr, p, std::move(out), cancel);
    if (!record) return std::nullopt;
    return std::move(*record);
}

// The patch threads' results in file order: the worker takes them as they come,
// making the files handed back to it itself.
class PatchThreadSlots {
public:
    explicit PatchThreadSlots(std::size_t n) : slots_(n), done_(n, false) {}
    void put(std::size_t k, std::optional<std::optional<FileDiff>> value) {
        std::lock_guard lock(mutex_);
        slots_[k] = std::move(value);
        done_[k] = true;
        if (k == waiting_) ready_.notify_one();
    }
    std::optional<std::optional<FileDiff>> take(std::size_t k) {
        std::unique_lock lock(mutex_);
        waiting_ = k;
        ready_.wait(lock, [&] { return static_cast<bool>(done_[k]); });
        waiting_ = SIZE_MAX;
        return std::move(slots_[k]);
    }
    std::size_t claim() { return next_.fetch_add(1); }
    std::size_t size() const { return slots_.size(); }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<std::optional<FileDiff>>> slots_;
    std::vector<char> done_;
    std::size_t waiting_ = SIZE_MAX;
    std::atomic<std::size_t> next_{0};
};

git_repository* patch_thread_repository(PatchThreads& patch_threads, std::size_t k) {
    if (patch_threads.failed[k]) return nullptr;
    if (!patch_threads.repos[k].get()) {
        auto repo = patch_threads.open();
        if (!repo) {
            patch_threads.failed[k] = true;
            return nullptr;
        }
        patch_threads.repos[k] = std::move(*repo);
    }
    return patch_threads.repos[k].get();
}

Result<PageBatch> build_with_patch_threads(git_repository* repo, Prepared& p, PatchThreads& patch_threads,
                                           std::uint64_t start, std::uint64_t end,
                                           const cli::ReadCancelHandle& cancel) {
    std::size_t n = patch_thread_count();
    if (patch_threads.repos.size() < n) {
        patch_threads.repos.resize(n);
        patch_threads.failed.resize(n, false);
    }
    PatchThreadSlots slots(static_cast<std::size_t>(end - start));
    std::atomic<bool> stop{false};
    std::vector<platform::JoinHandle<int>> threads;
    for (std::size_t k = 0; k < n; ++k) {
        auto t = platform::spawn_with_result({"talvoru-patch"}, [&, k]() -> int {
            git_repository* own = patch_thread_repository(patch_threads, k);
            for (std::size_t j = slots.claim(); j < slots.size(); j = slots.claim()) {
                bool skip = !own || stop.load() || cancel->load();
                std::size_t i = static_cast<std::size_t>(start + j);
                slots.put(j, skip ? std::nullopt : patch_thread_record(own, p, i, *cancel));
            }
            return 0;
        });
        if (t) threads.push_back(std::move(*t));
    }
    if (threads.empty()) return build_in_two_stages(repo, p, start, end, cancel);
    auto join_all = [&] {
        stop = true;
        for (auto& t : threads) (void)t.join();
    };
    BatchSink sink;
    const char* workdir = git_repository_workdir(repo);
    for (std::size_t j = 0; j < slots.size(); ++j) {
        auto value = slots.take(j);
        if (value) {
            if (*value) sink.add(std::move(**value));
            continue;
        }
        Result<void> done = [&]() -> Result<void> {
            if (cancel->load()) return fail(Cancelled{});
            auto started = start_record(repo, p, static_cast<std::size_t>(start + j));
            if (!started) return fail(std::move(started.error()));
            return finish_into(sink, std::move(*started), workdir, p, *cancel);
        }();
        if (!done) {
            join_all();
            return fail(std::move(done.error()));
        }
    }
    join_all();
    return sink.take();
}

// The files of a stretch that need a patch: renames of equal contents that no
// attribute reaches need none, nor untracked files made by the readers.
std::uint64_t patched_files(const Prepared& p, std::uint64_t start, std::uint64_t end) {
    if (p.unchanged_renames.empty() && !p.untracked) return end - start;
    std::uint64_t n = 0;
    for (std::uint64_t i = start; i < end; ++i)
        n += p.unchanged_renames.contains(p.order[i]) || (p.untracked && p.untracked->has(i)) ? 0 : 1;
    return n;
}

}  // namespace

Result<PageBatch> build_batch(git_repository* repo, Prepared& prepared, PatchThreads* patch_threads,
                              const PageRequest& request) {
    std::uint64_t end = request.start + request.count;
    if (end < request.start) end = UINT64_MAX;
    if (end > prepared.order.size()) return PageBatch{};
    if (patched_files(prepared, request.start, end) < kTwoStageMin)
        return build_on_worker(repo, prepared, request.start, end, *request.cancel);
    if (patch_threads && patch_threads->open && patch_threads_usable(prepared))
        return build_with_patch_threads(repo, prepared, *patch_threads, request.start, end, request.cancel);
    return build_in_two_stages(repo, prepared, request.start, end, request.cancel);
}

void serve_job(git_repository* repo, Prepared& prepared, PatchThreads* patch_threads, Receiver<PageRequest>& requests,
               Sender<BatchReply>& batches) {
    while (auto request = requests.recv()) {
        if (!batches.send(build_batch(repo, prepared, patch_threads, *request))) return;
    }
}

}  // namespace git_core::diff

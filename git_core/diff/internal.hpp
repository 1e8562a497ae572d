// The diff engine's steps, shared by its source files (not for other users).
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/diff/types.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"

#include <git2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace git_core::diff {

using git2::Diff;
using git2::Index;
using git2::Patch;
using git2::Tree;

inline constexpr std::string_view kTarget = "git_core::git2_engine::diff";
inline constexpr std::size_t kTreeDiffNarrowLimit = 2000;
inline constexpr std::size_t kMaxNarrowPaths = 250000;

// Owned storage for a libgit2 pathspec; must outlive the diff call.
struct Pathspec {
    std::vector<std::string> storage;
    std::vector<char*> pointers;
    void apply(git_diff_options& options);
};

// --- kinds, literal paths, order (tree_walk.cpp) ---
std::optional<ChangeKind> kind_of_status(git_delta_t status);
// Whether libgit2 would match `path` literally; `folder_like` adds the rules
// for folders and submodules.
bool literal_safe(std::string_view path, bool folder_like);
void set_literal_pathspec(git_diff_options& options, Pathspec& holder, const std::vector<std::string>& paths);
void sort_paths(std::vector<std::string>& paths);
void sort_unique(std::vector<std::string>& paths);
std::vector<std::size_t> sort_deltas(const std::vector<std::string>& keys);
bool delta_in_restriction(const git_diff_delta& delta, const Restriction& only);
Result<std::optional<std::vector<std::string>>> changed_entries(git_repository* repo, const git_tree* old_tree,
                                                                const git_tree* new_tree, std::size_t limit);
Result<Diff> tree_to_tree(git_repository* repo, const git_tree* old_tree, const git_tree* new_tree,
                          git_diff_options options);
Result<std::optional<std::vector<std::string>>> changed_paths(git_repository* repo, const git_tree* old_tree,
                                                              const git_tree* new_tree,
                                                              const std::vector<std::string>& extra);

// --- inputs (inputs.cpp) ---
Result<git2::Commit> commit_of(git_repository* repo, std::string_view revision);
Result<Tree> commit_tree(const git_commit* commit);
Result<std::optional<Tree>> head_tree(git_repository* repo);
struct WorkingTreeDiff {
    Diff staged;
    Diff combined;  // empty when the work tree equals the index within the pathspec
    Diff unstaged;
    // `staged` is empty once `combined` is made of it (nothing was staged).
};
Result<WorkingTreeDiff> working_tree_diff(git_repository* repo, const git_tree* base, std::uint32_t context,
                                          bool ignore_whitespace, const std::optional<std::vector<std::string>>& staged,
                                          const std::optional<std::vector<std::string>>& unstaged,
                                          const cli::ReadCancelFlag* cancel);
// With `cancel`, libgit2 stops the diff between two files once it is set.
git_diff_options base_options(std::uint32_t context, bool ignore_whitespace,
                              const cli::ReadCancelFlag* cancel = nullptr);

// --- blobs, content keys, index flags (blobs.cpp) ---
std::optional<std::string> missing_object_id(std::string_view text);
std::optional<EngineError> check_delta_blobs(git_repository* repo, const git_diff_delta* delta, bool new_side);
std::optional<std::string> content_key(const std::filesystem::path& file, bool follow_link);
// The work tree's side of `path` as git stores it: a link's target text, or the
// file's bytes through the clean filters (line endings, attributes); nothing
// when it cannot be read.
std::optional<std::string> work_tree_text(git_repository* repo, const char* path);
bool index_entry_has_flag(const git_index* index, std::string_view path, std::uint16_t flags);
inline constexpr std::uint16_t kSkipWorktree = 0x4000;
inline constexpr std::uint16_t kIntentToAdd = 0x2000;
// The file-type bits of a mode, so modes such as 100600 read as blobs.
enum class ModeType { none, tree, blob, executable, link, gitlink, other };
ModeType mode_type(std::uint32_t mode);

// --- classification (classify.cpp) ---
struct FileIdentity {
    std::string path;
    std::optional<std::string> old_path;
    std::optional<std::string> old_id;
    std::optional<std::string> new_id;
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    bool binary = false;
};
FileIdentity file_identity(const git_diff_delta& delta, ChangeKind kind);
// linguist-generated of a path: set, unset, true and false decide; anything
// else leaves it to the name rules. Asked only when the plan's attribute flag is set.
std::optional<bool> generated_by_attribute(git_repository* repo, std::string_view path);
// Takes no repository: the attribute answer is looked up by the caller, so
// that records can be finished away from the worker's libgit2 handle.
FileDiff classify_file(ChangeKind kind, FileIdentity identity, std::optional<std::uint8_t> similarity,
                       std::uint32_t additions, std::uint32_t deletions, std::vector<DiffHunk> hunks,
                       std::optional<bool> by_attribute, bool lossy);
bool is_large(std::uint64_t old_size, std::uint64_t new_size, std::uint32_t additions, std::uint32_t deletions);
bool generated_by_name(std::string_view path);
bool is_test_path(std::string_view path);
std::vector<std::filesystem::path> attribute_sources(git_repository* repo);

// --- rows and spans (hunks.cpp, spans.cpp) ---
struct Hunks {
    std::vector<DiffHunk> hunks;
    std::uint32_t additions = 0;
    std::uint32_t deletions = 0;
    bool lossy = false;
};
Result<Hunks> build_hunks(git_patch* patch, bool intra_line, const cli::ReadCancelFlag& cancel);
std::string hunk_header_text(std::string_view bytes);
// One row of a patch line as libgit2 gives it (its newline included); a
// negative number is none; `lossy` is set when its text is not UTF-8.
DiffLine line_row(std::string_view content, LineKind kind, int old_number, int new_number, bool& lossy);
void pair_changed_lines(std::vector<DiffLine>& lines);
struct SpanPair {
    std::vector<LineSpan> old_spans;
    std::vector<LineSpan> new_spans;
};
std::optional<SpanPair> intra_line_spans(std::string_view old_text, std::string_view new_text);
std::vector<std::uint32_t> char_offsets(std::string_view text);

// --- binary by the first bytes (binary_probe.cpp) ---
// Whether no diff attribute reaches `path`: libgit2 then tells binary from the content.
bool diff_attribute_unset(git_repository* repo, const char* path);
struct SideProbe {
    bool binary = false;
    std::uint64_t size = 0;
};
// A large side (a blob, or with `work_file` the work file) told binary or
// text as libgit2 would tell it, from its size and first bytes; nothing when
// that takes more: a small side, an attribute, a filter, a packed blob.
std::optional<SideProbe> probe_binary(git_repository* repo, const git_diff_file& side, bool work_file,
                                      const git_diff_options& options);

// --- added or deleted blobs (whole_file.cpp) ---
struct WholeFile {
    std::shared_ptr<const void> owner;  // keeps `content` alive
    std::string_view content;
    LineKind kind;        // added or removed
    bool binary = false;  // then no content and no rows
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    std::optional<git_oid> work_file_id;  // a text work file's id, which the delta may not have
};
// An added (`kind` added) or deleted (removed) regular file as libgit2 reads it
// with these options (text or binary): its blob, or with `work_tree_new_side`
// an added file as git would store the work tree's file; nothing for anything
// else (the caller makes its patch).
std::optional<WholeFile> whole_file(git_repository* repo, const git_diff_delta& delta, LineKind kind,
                                    bool work_tree_new_side, const git_diff_options& options);
// Its one hunk, as libgit2's patch of the file against nothing has it; with
// `as_text` the rows stay the blob's text (DiffHunk::whole) for a writer.
Result<Hunks> whole_file_rows(WholeFile file, bool as_text, const cli::ReadCancelFlag& cancel);

// --- modified work files diffed from their bytes (plain_work_file.cpp) ---
// Which work files git stores byte for byte with libgit2's default diff: no
// attribute file in any folder above them (work tree or index) nor beside the
// repository, and no line-ending conversion. Folders are looked at once each.
class PlainWorkFiles {
public:
    PlainWorkFiles() = default;
    PlainWorkFiles(git_repository* repo, git_index* index);
    bool covers(std::string_view path);
    const std::string& workdir() const { return workdir_; }

private:
    bool folder_plain(const std::string& folder);
    git_index* index_ = nullptr;
    bool usable_ = false;
    std::string workdir_;
    std::unordered_map<std::string, bool> folders_;
};
// The two sides a plain patch's rows point into.
struct PlainSides {
    git2::Blob blob;
    std::string work;
};
struct PlainPatch {
    Patch patch;
    std::shared_ptr<const PlainSides> sides;  // outlives `patch`'s rows
    git_oid work_id{};                        // the work file's id, which the delta does not have
};
// The patch of a modified work file (its index blob against its bytes) as
// libgit2's diff would make it; nothing when the file is not one of the plain
// ones or cannot be read, and libgit2 makes it.
std::optional<PlainPatch> plain_work_patch(git_repository* repo, PlainWorkFiles& plain, const git_diff_delta& delta,
                                           const git_diff_options& options);

// --- type changes (type_change.cpp) ---
// The two sides' contents of a link that became a file, or back, as git
// stores them; read on the worker, made into rows on the finishing stage.
struct TypeChangeSides {
    std::string old_text;
    std::string new_text;
    std::string path;
};
// Nothing inside when a side holds no text (a submodule) or cannot be read;
// the new side comes from the work tree when `work_tree_new_side` and the
// store has no object of its id.
Result<std::optional<TypeChangeSides>> type_change_sides(git_repository* repo, const git_diff_delta& delta,
                                                         bool work_tree_new_side);
// A removal hunk of the old side's lines, then an addition hunk of the new
// side's, as git shows a type change; no rows and `binary` set when a side is binary.
Result<Hunks> type_change_rows(const TypeChangeSides& sides, const git_diff_options& options, bool& binary,
                               const cli::ReadCancelFlag& cancel);

// --- rename similarity (similarity.cpp) ---
inline constexpr std::uint32_t kSpanHashes = 107927;
// git's measure of a file for rename detection: the hashes of its spans,
// ascending, with the bytes of the spans of each hash.
struct Spans {
    std::uint64_t size = 0;
    std::vector<std::uint32_t> hashes;
    std::vector<std::uint32_t> bytes;
};
Spans file_spans(std::string_view content);
std::uint64_t shared_bytes(const Spans& a, const Spans& b);

// --- renames (renames.cpp, renamed_patch.cpp) ---
// A diff's changed files once renames are paired: a rename stands in the
// added file's place, its old side the deleted file's, and the deleted file
// is left out; libgit2's deltas otherwise.
class Deltas {
public:
    Deltas() = default;
    explicit Deltas(Diff diff) : diff_(std::move(diff)) {}
    git_diff* diff() const { return diff_.get(); }
    std::size_t size() const { return diff_.get() ? git_diff_num_deltas(diff_.get()) : 0; }
    // nullptr for a deleted file a rename took in.
    const git_diff_delta* at(std::size_t i) const;
    // A rename paired here: libgit2's diff has no patch for it.
    bool paired(std::size_t i) const { return joined_.contains(i); }
    struct Pair {
        std::size_t source, target;  // the deleted and the added file's deltas
        std::uint16_t percent;
        std::optional<git_oid> new_id;  // a work file's id, which the added delta may not have
    };
    void join(const std::vector<Pair>& pairs);

private:
    Diff diff_;
    std::unordered_map<std::size_t, git_diff_delta> joined_;  // by the added file's delta
    std::unordered_set<std::size_t> taken_;                   // deleted files taken in
};
// Pairs deleted and added files as `git diff -M<threshold>% -l0` does: equal
// contents first (by id), then files of one name unique on both sides that
// are alike enough, then the best scores of all the rest, each file used
// once. `work_tree`: an added file's new side may be a work file. Stops
// once `cancel` is set.
Result<void> find_renames(git_repository* repo, Deltas& deltas, std::uint8_t threshold,
                          const cli::ReadCancelFlag* cancel, bool work_tree);
// The patch of a rename paired here, from the two blobs, or the old blob and
// the work file as git would store it.
struct RenamedPatch {
    Patch patch;
    std::shared_ptr<const void> owner;  // what the patch's rows point into
};
Result<RenamedPatch> renamed_patch(git_repository* repo, const git_diff_delta& delta, const git_diff_options& options);

// --- preparation and batches (prepare.cpp, batch.cpp) ---
struct Prepared {
    Deltas main;
    std::vector<std::size_t> order;
    std::optional<std::vector<std::optional<std::size_t>>> staged_counterparts;
    Deltas staged;
    Index index;
    bool working_tree = false;
    bool index_base = false;
    bool attribute_flag = false;
    bool intra_line = false;
    bool ignore_whitespace = false;
    bool hunks = true;
    std::uint32_t context = 3;
    bool index_slice = false;  // the repository holds a slice of the index for this job
    RecordWriter write_ahead = nullptr;
    PlainWorkFiles plain_work_files;  // for the unstaged side of a working-tree diff
    // Renames of `main` with equal contents that no attribute file reaches.
    std::unordered_set<std::size_t> unchanged_renames;
};
// `index_file`: the worker's index file, read while git's status ran, when
// the repository has not loaded its whole index; a narrowed diff against
// HEAD then uses a slice of it.
class IndexFile;
struct IndexFileDeleter {
    void operator()(IndexFile* f) const;
};
using IndexFileHandle = std::unique_ptr<IndexFile, IndexFileDeleter>;
std::optional<Prepared> prepare(git_repository* repo, DiffJob& job, const IndexFile* index_file);

// --- index slices (index_slice.cpp) ---
// Nothing when the file is of a kind the slices leave to libgit2.
IndexFileHandle read_index_file(git_repository* repo);
// Gives `repo` an in-memory index of the entries of `paths` (and every
// .gitattributes) when that answers as the full index would; false leaves
// the repository as it was.
bool use_index_slice(git_repository* repo, const IndexFile& index_file, const std::vector<std::string>& paths);
// The repository reads its whole index again on next use.
void drop_index_slice(git_repository* repo);
// More handles of the worker's repository, one per patch thread: a diff
// between commits makes its files' patches on several threads, each with its
// own libgit2 handle. Kept by the worker across jobs; opened on first use.
struct PatchThreads {
    std::function<Result<git2::Repo>()> open;
    std::vector<git2::Repo> repos;
    std::vector<bool> failed;
};
void serve_job(git_repository* repo, Prepared& prepared, PatchThreads* patch_threads, Receiver<PageRequest>& requests,
               Sender<BatchReply>& batches);
Result<PageBatch> build_batch(git_repository* repo, Prepared& prepared, PatchThreads* patch_threads,
                              const PageRequest& request);

}  // namespace git_core::diff

// Raw commit objects for the walk: bytes read straight from the object
// database's backends, past libgit2's object cache (a walk reads each commit
// once or twice; caching a million of them only costs memory), and a parser
// of the commit text that reads what libgit2 reads. Anything it does not
// recognise is left to libgit2, whose answer (or error) then counts.
#pragma once

#include "git_core/objects/commit_texts.hpp"
#include "git_core/objects/pack_commits.hpp"

#include <git2/oid.h>
#include <git2/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace git_core::walk {

class RawObjects {
public:
    // `shared`: the repository's mappings, to read packs through and to leave;
    // `texts`: the repository's kept commit texts, looked in first and added to.
    explicit RawObjects(git_repository* repo, objects::MappedFiles* shared = nullptr,
                        objects::CommitTexts* texts = nullptr)
        : repo_(repo), shared_(shared), texts_(texts) {}
    ~RawObjects();
    RawObjects(const RawObjects&) = delete;
    RawObjects& operator=(const RawObjects&) = delete;

    // The commit's bytes, valid until the next call; nothing when the object
    // is not found in a backend as it stands, or is not a commit.
    std::optional<std::string_view> commit(const git_oid& id);
    // Whether the object is a commit, from its pack entry's header where a
    // pack holds it whole, else by reading it.
    bool is_commit(const git_oid& id);
    // About `objects` objects are to be read (see objects::FileView::expect).
    void expect(std::size_t objects);
    // The commit's bytes as commit() gives them, not kept for later walks:
    // for commits read only for their time and parents.
    std::optional<std::string_view> commit_unkept(const git_oid& id);
    // Gives back the mapped pages of the packs read (see objects::FileView::rest).
    void rest();

private:
    void release();
    void load_packs();
    std::optional<std::string_view> read(const git_oid& id);
    git_repository* repo_;
    objects::MappedFiles* shared_;
    objects::CommitTexts* texts_;
    std::unique_ptr<objects::PackCommits> packs_;
    git_odb* odb_ = nullptr;
    git_odb_backend* owner_ = nullptr;
    void* data_ = nullptr;
};

struct RawSignature {
    std::string_view name;
    std::string_view email;
    std::int64_t time = 0;
    std::int32_t offset_minutes = 0;
};

struct RawCommit {
    RawSignature author;
    RawSignature committer;
    std::string_view message;  // up to the first NUL byte, as libgit2 keeps it
};

// Parses a commit in its plain form; parent ids are appended to `parents`.
// False for any other form, and `parents` is then left as it was.
bool parse_raw_commit(std::string_view data, RawCommit& out, std::vector<git_oid>& parents);

}  // namespace git_core::walk

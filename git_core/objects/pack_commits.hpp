// Commits read straight from the repository's pack files. The index look-up
// starts where a uniformly spread id sits in its fan-out range (a block or
// two instead of a binary search's dozen scattered pages), and a commit
// stored whole is inflated with zlib. Deltas, other object types, loose
// objects and anything unusual give nothing: the caller reads those through
// libgit2, whose answer then counts.
#pragma once

#include "git_core/objects/file_view.hpp"
#include "git_core/objects/pack_index.hpp"

#include <git2/oid.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct z_stream_s z_stream;

namespace git_core::objects {

class PackCommits {
public:
    // `shared`: the repository's mappings, to read through and to leave.
    explicit PackCommits(std::filesystem::path pack_dir, MappedFiles* shared = nullptr);
    ~PackCommits();
    PackCommits(const PackCommits&) = delete;
    PackCommits& operator=(const PackCommits&) = delete;

    // The commit's bytes, valid until the next call.
    std::optional<std::string_view> commit(const git_oid& id);
    // Whether the object stored whole is a commit, read from its entry's
    // header alone; nothing when no pack holds it whole.
    std::optional<bool> is_commit(const git_oid& id);
    // About `objects` scattered objects are to be read: see FileView::expect.
    void expect(std::size_t objects);
    // See FileView::rest.
    void rest();

    // Commits larger than this are left to libgit2.
    static constexpr std::uint64_t kLargestCommit = std::uint64_t(16) << 20;
    // With more packs than this, every read is left to libgit2.
    static constexpr std::size_t kMostPacks = 64;

private:
    struct Pack {
        std::unique_ptr<FileView> index;
        std::unique_ptr<FileView> data;
        PackIndexLayout layout;
    };
    static std::optional<Pack> open_pack(const std::filesystem::path& index_file, MappedFiles* shared);
    void load_packs();
    static std::optional<std::uint32_t> find(Pack& pack, const git_oid& id);
    static std::optional<std::uint64_t> entry_offset(Pack& pack, std::uint32_t position);
    struct EntryHeader {
        unsigned type = 0;
        std::uint64_t size = 0;
        std::size_t used = 0;  // the header's bytes
    };
    static bool entry_header(Pack& pack, std::uint64_t offset, EntryHeader& out);
    bool inflate_commit(Pack& pack, std::uint64_t offset);

    std::filesystem::path pack_dir_;
    MappedFiles* shared_;
    bool loaded_ = false;
    std::vector<Pack> packs_;
    std::size_t last_pack_ = 0;  // where the last commit was found
    z_stream* stream_ = nullptr;
    std::string out_;
};

}  // namespace git_core::objects

#include "git_core/repository/loose_reads.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/objects/loose_object.hpp"
#include "git_core/objects/object_stores.hpp"
#include "platform/regular_file.hpp"

#include <fmt/format.h>
#include <git2.h>
#include <git2/sys/odb_backend.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace git_core {

namespace {

// The packs' own priority. libgit2 keeps backends of equal priority in the
// order they were added, so ours is asked after the packs (an object they
// hold costs no failed open) and before libgit2's loose reader (priority 1),
// which is left only what ours does not find.
constexpr int kPriority = 2;

using Stores = std::vector<std::filesystem::path>;

// libgit2 hands back the git_odb_backend it was given, its first member.
struct LooseReads {
    git_odb_backend parent;
    Stores* stores;  // the repository's object store, then its alternates
};
static_assert(std::is_standard_layout_v<LooseReads>);

LooseReads& self(git_odb_backend* backend) { return *reinterpret_cast<LooseReads*>(backend); }

std::string hex(const git_oid& id) {
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &id);
    return text;
}

// git reads a loose object's header from its first bytes; what it holds
// fits in far fewer than these in any stream git or zlib writes.
constexpr std::size_t kHeadBytes = 4096;

int corrupt(const std::string& id, const std::filesystem::path& file, std::string_view reason) {
    git_error_set_str(GIT_ERROR_ODB,
                      fmt::format("loose object {} (stored in {}) is corrupt: {}", id, file.string(), reason).c_str());
    return GIT_ERROR;
}

// A loose object's file, opened without waiting (a FIFO in its place would
// hold the thread until something writes to it) and known to be a regular
// file of `size` bytes before anything reads it.
struct LooseFile {
    std::string name;  // the object id in hex
    std::filesystem::path path;
    platform::Fd fd;
    std::uint64_t size = 0;

    // Up to `size` bytes more of the file, after those already in `bytes`.
    std::expected<void, std::string> read_up_to(std::vector<unsigned char>& bytes, std::size_t size) const {
        std::size_t got = bytes.size();
        bytes.resize(size);
        while (got < bytes.size()) {
            ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(fmt::format("it cannot be read ({})", std::strerror(errno)));
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return {};
    }
};

// The object's file in the first store that has one: 0 with `out` set; a
// refusal (corrupt) when it is not a regular file; GIT_ENOTFOUND when no
// store has it; GIT_PASSTHROUGH (libgit2's reader reports it) when one
// cannot be opened.
int open_loose(git_odb_backend* backend, const git_oid& id, std::optional<LooseFile>& out) {
    const std::string name = hex(id);
    for (const auto& store : *self(backend).stores) {
        std::filesystem::path path = store / name.substr(0, 2) / name.substr(2);
        auto file = platform::open_regular(path);
        if (!file && file.error().kind == platform::OpenFailure::Kind::missing) continue;
        if (!file && file.error().kind == platform::OpenFailure::Kind::not_regular)
            return corrupt(name, path, "it is not a regular file");
        if (!file) return GIT_PASSTHROUGH;
        const auto size = static_cast<std::uint64_t>(file->info.st_size);
        out.emplace(LooseFile{name, std::move(path), std::move(file->fd), size});
        return 0;
    }
    return GIT_ENOTFOUND;
}

// Files from this size on are mapped rather than read into a buffer of
// their size: no zeroed copy of them beside the inflated body.
constexpr std::uint64_t kMapFrom = std::uint64_t{1} << 20;

// A loose file mapped whole: objects are written once and never changed in
// place, so the mapping reads what a read would.
class MappedLoose {
public:
    explicit MappedLoose(const LooseFile& file) : size_(static_cast<std::size_t>(file.size)) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd.get(), 0);
        if (p == MAP_FAILED) return;
        ::madvise(p, size_, MADV_SEQUENTIAL);
        map_ = static_cast<const unsigned char*>(p);
    }
    ~MappedLoose() {
        if (map_) ::munmap(const_cast<unsigned char*>(map_), size_);
    }
    MappedLoose(const MappedLoose&) = delete;
    MappedLoose& operator=(const MappedLoose&) = delete;
    std::span<const unsigned char> bytes() const {
        return map_ ? std::span(map_, size_) : std::span<const unsigned char>();
    }

private:
    std::size_t size_;
    const unsigned char* map_ = nullptr;
};

// The whole object (`bytes`: what was read of it already), its body in room
// from libgit2's allocator when `backend` is given, else in a buffer of our
// own, freed here.
int inflate_whole(LooseFile& file, git_odb_backend* backend, void** data, objects::LooseHeader& header,
                  std::vector<unsigned char> bytes = {}) {
    std::optional<MappedLoose> mapped;
    std::span<const unsigned char> input;
    if (file.size >= kMapFrom) input = mapped.emplace(file).bytes();
    if (input.empty()) {
        bytes.reserve(static_cast<std::size_t>(file.size));
        if (auto read = file.read_up_to(bytes, static_cast<std::size_t>(file.size)); !read)
            return corrupt(file.name, file.path, read.error());
        input = bytes;
    }
    void* body = nullptr;
    std::vector<unsigned char> own;
    auto inflated = objects::inflate_loose_object(input, [&](std::size_t size) -> unsigned char* {
        if (backend) return static_cast<unsigned char*>(body = git_odb_backend_data_alloc(backend, size));
        own.resize(size);
        return own.data();
    });
    if (!inflated) {
        if (body) git_odb_backend_data_free(backend, body);
        return corrupt(file.name, file.path, inflated.error());
    }
    header = *inflated;
    if (data) *data = body;
    return 0;
}

int read_object(void** data, size_t* len, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
    std::optional<LooseFile> file;
    if (int rc = open_loose(backend, *id, file); rc != 0) return rc;
    objects::LooseHeader header{};
    if (int rc = inflate_whole(*file, backend, data, header); rc != 0) return rc;
    *len = static_cast<size_t>(header.size);
    *type = static_cast<git_object_t>(header.type);
    return 0;
}

// The header from the file's first bytes (the size check before a blob is
// loaded reads only these); a stream whose header lies further in is
// inflated whole.
int read_header(size_t* len, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
    std::optional<LooseFile> file;
    if (int rc = open_loose(backend, *id, file); rc != 0) return rc;
    std::vector<unsigned char> start;
    if (auto read = file->read_up_to(start, static_cast<std::size_t>(std::min<std::uint64_t>(file->size, kHeadBytes)));
        !read)
        return corrupt(file->name, file->path, read.error());
    auto header = objects::loose_object_header(start, file->size);
    if (!header) return corrupt(file->name, file->path, header.error());
    objects::LooseHeader found{};
    if (*header) found = **header;
    else if (int rc = inflate_whole(*file, nullptr, nullptr, found, std::move(start)); rc != 0) return rc;
    *len = static_cast<size_t>(found.size);
    *type = static_cast<git_object_t>(found.type);
    return 0;
}

// The loose objects whose id starts with `prefix` (at least 4 hex digits), at
// most two of them: enough to tell one from many.
std::vector<git_oid> loose_matches(const Stores& stores, const std::string& prefix) {
    std::vector<git_oid> found;
    const std::string rest = prefix.substr(2);
    for (const auto& store : stores) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(store / prefix.substr(0, 2), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            git_oid id{};
            if (name.size() != GIT_OID_HEXSZ - 2 || !name.starts_with(rest) ||
                git_oid_fromstr(&id, (prefix.substr(0, 2) + name).c_str()) != 0)
                continue;
            bool known = false;
            for (const auto& f : found) known = known || git_oid_equal(&f, &id);
            if (!known) found.push_back(id);
            if (found.size() > 1) return found;
        }
    }
    return found;
}

int read_object_by_prefix(git_oid* out, void** data, size_t* len, git_object_t* type, git_odb_backend* backend,
                          const git_oid* short_id, size_t length) {
    if (length >= GIT_OID_HEXSZ) {
        git_oid_cpy(out, short_id);
        return read_object(data, len, type, backend, short_id);
    }
    auto found = loose_matches(*self(backend).stores, hex(*short_id).substr(0, length));
    if (found.empty()) return GIT_ENOTFOUND;
    if (found.size() > 1) {
        git_error_set_str(GIT_ERROR_ODB, "ambiguous OID prefix - multiple matches in loose objects");
        return GIT_EAMBIGUOUS;
    }
    git_oid_cpy(out, &found.front());
    return read_object(data, len, type, backend, &found.front());
}

// libgit2's loose reader lists the loose objects; git_odb_foreach calls every
// backend's list without asking whether it has one.
int list_nothing(git_odb_backend*, git_odb_foreach_cb, void*) { return 0; }

void free_backend(git_odb_backend* backend) {
    delete self(backend).stores;
    delete &self(backend);
}

int add_loose_reads(git_repository* repo) {
    git_buf objects = GIT_BUF_INIT;
    if (int rc = git_repository_item_path(&objects, repo, GIT_REPOSITORY_ITEM_OBJECTS); rc != 0) return rc;
    std::filesystem::path objects_dir(objects.ptr);
    git_buf_dispose(&objects);
    Stores stores = objects::object_stores(objects_dir);
    // Loading the store opens these; a FIFO would hold the open for ever, and
    // an alternates list is read whole, so the store is refused as one
    // libgit2 cannot read.
    if (auto refusal = objects::unloadable_store_file(stores)) {
        git_error_set_str(GIT_ERROR_ODB, refusal->text().c_str());
        return GIT_ERROR;
    }
    git2::Odb odb;
    if (int rc = git_repository_odb(odb.out(), repo); rc != 0) return rc;
    // libgit2 opens the commit-graph at a walk's first step, and again when
    // the store is refreshed; one that is not a regular file is left out, as
    // a damaged one is.
    struct stat graph {};
    if (::stat((objects_dir / "info" / "commit-graph").c_str(), &graph) == 0 && !S_ISREG(graph.st_mode))
        git_odb_set_commit_graph(odb.get(), nullptr);

    auto* backend = new LooseReads{};
    backend->stores = new Stores(std::move(stores));
    git_odb_init_backend(&backend->parent, GIT_ODB_BACKEND_VERSION);
    backend->parent.read = read_object;
    backend->parent.read_prefix = read_object_by_prefix;
    backend->parent.read_header = read_header;
    backend->parent.foreach = list_nothing;
    backend->parent.free = free_backend;
    if (int rc = git_odb_add_backend(odb.get(), &backend->parent, kPriority); rc != 0) {
        free_backend(&backend->parent);
        return rc;
    }
    return 0;
}

}  // namespace

std::optional<std::string> loose_blob_start(git_repository* repo, const git_oid& id, std::size_t want) {
    git2::Odb odb;
    if (git_repository_odb(odb.out(), repo) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    for (std::size_t i = 0, n = git_odb_num_backends(odb.get()); i < n; ++i) {
        git_odb_backend* backend = nullptr;
        if (git_odb_get_backend(&backend, odb.get(), i) != 0 || backend->read != read_object) continue;
        std::optional<LooseFile> file;
        if (open_loose(backend, id, file) != 0) break;
        std::vector<unsigned char> start;
        // Deflate packs a few bytes into one at most a thousand times over:
        // a little more than wanted is mostly enough, more is read when not.
        for (std::uint64_t take = want + kHeadBytes;; take *= 4) {
            take = std::min(take, file->size);
            if (!file->read_up_to(start, static_cast<std::size_t>(take))) break;
            auto got = objects::loose_object_start(start, file->size, want);
            if (!got) break;  // a damaged file: the whole read tells what is wrong
            if (*got) {
                if ((*got)->header.type != objects::LooseType::blob) break;
                return std::move((*got)->body);
            }
            if (start.size() >= file->size) break;
        }
        break;
    }
    git_error_clear();
    return std::nullopt;
}

int open_checked(git_repository** out, const char* path, unsigned int flags, const char* ceiling_dirs) {
    *out = nullptr;
    git2::Repo repo;
    if (int rc = git_repository_open_ext(repo.out(), path, flags, ceiling_dirs); rc != 0) return rc;
    if (int rc = add_loose_reads(repo.get()); rc != 0) return rc;
    *out = repo.release();
    return 0;
}

}  // namespace git_core

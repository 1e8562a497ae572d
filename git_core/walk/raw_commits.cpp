/*
 * Fetches commit bytes and parses them without building libgit2 commit objects. A lookup tries the
 * kept texts, then the packs, then the object database's backends in turn, and what a backend
 * allocates stays in data_ until the next lookup releases it. The parser takes the headers in
 * their fixed order and hands out views into the bytes it was given, so these must outlive the
 * parsed commit. Whatever departs from the expected form is refused as a whole, with the parents
 * list put back.
 */
#include "git_core/walk/raw_commits.hpp"

#include <git2.h>
#include <git2/sys/odb_backend.h>

#include <cstring>

namespace git_core::walk {

RawObjects::~RawObjects() {
    // The buffer goes back before the database is freed, since the backend that must take it
    // belongs to that database.
    release();
    if (odb_) git_odb_free(odb_);
}

void RawObjects::release() {
    // Memory from a backend's read has to be returned through the same backend, so owner_ is set
    // and cleared together with data_.
    if (data_) git_odb_backend_data_free(owner_, data_);
    data_ = nullptr;
    owner_ = nullptr;
}

void RawObjects::rest() {
    if (packs_) packs_->rest();
}

std::optional<std::string_view> RawObjects::commit(const git_oid& id) {
    // Ends the life of the view the previous call returned, even when this one is answered from
    // the kept texts.
    release();
    if (texts_)
        if (auto kept = texts_->find(id)) return kept;
    auto text = read(id);
    if (!text || !texts_) return text;
    auto kept = texts_->keep(id, *text);
    if (!kept) return text;
    // The caller now gets the view texts_ gave, so a backend's buffer need not wait for the next
    // call.
    release();
    return kept;
}

std::optional<std::string_view> RawObjects::commit_unkept(const git_oid& id) {
    release();
    if (texts_)
        if (auto kept = texts_->find(id)) return kept;
    return read(id);
}

void RawObjects::expect(std::size_t objects) {
    load_packs();
    packs_->expect(objects);
}

bool RawObjects::is_commit(const git_oid& id) {
    // A commit whose text is kept skips the pack headers; commit() below then finds it without
    // reading a pack.
    if (!texts_ || !texts_->find(id)) {
        load_packs();
        if (auto stored = packs_->is_commit(id)) return *stored;
    }
    return commit(id).has_value();
}

void RawObjects::load_packs() {
    if (!packs_) {
        git_buf objects{};
        std::filesystem::path dir;
        if (git_repository_item_path(&objects, repo_, GIT_REPOSITORY_ITEM_OBJECTS) == 0) dir = objects.ptr;
        git_buf_dispose(&objects);
        // An empty path is passed on as it is: joined with "pack" it would name a directory
        // relative to the current one.
        packs_ = std::make_unique<objects::PackCommits>(dir.empty() ? dir : dir / "pack", shared_);
    }
}

std::optional<std::string_view> RawObjects::read(const git_oid& id) {
    load_packs();
    if (auto whole = packs_->commit(id)) return whole;
    if (!odb_ && git_repository_odb(&odb_, repo_) != 0) {
        // Left null so that a later read tries to open the database again.
        odb_ = nullptr;
        return std::nullopt;
    }
    // Backends in libgit2's own reading order; a miss may only mean a pack
    // written since the backends were loaded, which libgit2's read refreshes.
    const std::size_t count = git_odb_num_backends(odb_);
    for (std::size_t i = 0; i < count; ++i) {
        git_odb_backend* backend = nullptr;
        if (git_odb_get_backend(&backend, odb_, i) != 0 || !backend || !backend->read) continue;
        void* data = nullptr;
        std::size_t size = 0;
        git_object_t type = GIT_OBJECT_INVALID;
        int rc = backend->read(&data, &size, &type, backend, &id);
        // These two codes mean that another backend may still have the object; a different error
        // ends the search.
        if (rc == GIT_ENOTFOUND || rc == GIT_PASSTHROUGH) continue;
        if (rc != 0) return std::nullopt;
        // Stored before the type is tested, so that the bytes of a tree or blob are released too.
        data_ = data;
        owner_ = backend;
        if (type != GIT_OBJECT_COMMIT) return std::nullopt;
        return std::string_view(static_cast<const char*>(data), size);
    }
    return std::nullopt;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "<header><id>\n" with 40 hexadecimal digits.
bool take_id(std::string_view& rest, std::string_view header, git_oid& id) {
    if (rest.size() < header.size() + GIT_OID_HEXSZ + 1 || !rest.starts_with(header)) return false;
    // For "tree " the id fills bytes 5 to 44 and the newline must be byte 45; 46 bytes are then
    // consumed.
    if (rest[header.size() + GIT_OID_HEXSZ] != '\n') return false;
    if (git_oid_fromstrn(&id, rest.data() + header.size(), GIT_OID_HEXSZ) != 0) return false;
    rest.remove_prefix(header.size() + GIT_OID_HEXSZ + 1);
    return true;
}

// "<header>NAME <EMAIL> SECONDS [+-]HHMM\n", read the way libgit2 reads it:
// the last "<" and ">" bound the address, name and address lose surrounding
// white space, and an offset beyond 14 hours or 59 minutes counts as zero.
bool take_signature(std::string_view& rest, std::string_view header, RawSignature& out) {
    if (!rest.starts_with(header)) return false;
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return false;
    std::string_view line = rest.substr(header.size(), nl - header.size());
    std::size_t lt = line.rfind('<'), gt = line.rfind('>');
    if (lt == std::string_view::npos || gt == std::string_view::npos || gt <= lt) return false;
    std::size_t p = gt + 1;
    if (p >= line.size() || line[p] != ' ') return false;
    ++p;
    std::size_t digits_start = p;
    std::int64_t time = 0;
    while (p < line.size() && is_digit(line[p])) {
        // More than 18 digits is left to libgit2: refused before the value overflows.
        if (p - digits_start == 18) return false;
        time = time * 10 + (line[p++] - '0');
    }
    if (p == digits_start) return false;
    // Exactly six bytes must remain: a space, the sign and four digits. Anything after the offset
    // refuses the line.
    if (line.size() != p + 6 || line[p] != ' ' || (line[p + 1] != '+' && line[p + 1] != '-')) return false;
    int tz = 0;
    for (std::size_t k = p + 2; k < p + 6; ++k) {
        if (!is_digit(line[k])) return false;
        tz = tz * 10 + (line[k] - '0');
    }
    const int hours = tz / 100, minutes = tz % 100;
    out.offset_minutes = 0;
    // "-0130" gives tz 130, so 1 hour and 30 minutes, stored as -90; "+1500" passes the digit test
    // but is stored as 0. No refusal follows, so out changes only when the whole line is accepted.
    if (hours <= 14 && minutes <= 59) out.offset_minutes = (line[p + 1] == '-' ? -1 : 1) * (hours * 60 + minutes);
    out.time = time;
    out.name = trimmed(line.substr(0, lt));
    out.email = trimmed(line.substr(lt + 1, gt - lt - 1));
    rest.remove_prefix(nl + 1);
    return true;
}

void skip_line(std::string_view& rest) {
    std::size_t nl = rest.find('\n');
    // A last line without a newline is consumed whole, which lets the loops that call this come to
    // an end.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
}

}  // namespace

bool parse_raw_commit(std::string_view data, RawCommit& out, std::vector<git_oid>& parents) {
    // The list may already hold other commits' parents, so a refusal cuts it back to this length
    // instead of clearing it. out is not restored: it can hold the author when the committer line
    // is refused.
    const std::size_t first_parent = parents.size();
    auto reject = [&] {
        parents.resize(first_parent);
        return false;
    };
    std::string_view rest = data;
    git_oid id;
    if (!take_id(rest, "tree ", id)) return reject();
    while (take_id(rest, "parent ", id)) parents.push_back(id);
    if (!take_signature(rest, "author ", out.author)) return reject();
    while (rest.starts_with("author ")) skip_line(rest);  // extra authors some tools write
    if (!take_signature(rest, "committer ", out.committer)) return reject();
    // Other headers, up to the empty line before the message.
    while (!rest.empty() && rest.front() != '\n') skip_line(rest);
    // Covers everything before the empty line. Only this part is refused for a NUL byte; a message
    // holding one is cut there instead.
    const std::size_t header_size = data.size() - rest.size();
    // A NUL byte would cut libgit2's C strings short: leave such headers to it.
    if (std::memchr(data.data(), '\0', header_size) != nullptr) return reject();
    // Drops the newline that ends the headers; rest is empty when the data stops without that
    // empty line.
    std::string_view message = rest.empty() ? std::string_view() : rest.substr(1);
    // find, not memchr: a commit without a message has no bytes to point at.
    message = message.substr(0, message.find('\0'));
    out.message = message;
    return true;
}

}  // namespace git_core::walk

/*
 * Lists a repository's references and looks single names up in the list. read() parses the loose
 * files and packed-refs directly and gives up on a layout or content it does not handle; load()
 * then takes the references from libgit2's iterator instead, all into loose_. Packed references
 * stay as text: well_formed checks it once, and find_packed and next_packed rely on that check
 * when they step through it. Only read() sets common_, so find() on a list from the iterator
 * returns its default result.
 */
#include "git_core/walk/ref_files.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/last_error.hpp"
#include "git_core/line_files.hpp"
#include "platform/regular_file.hpp"

#include <git2.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace git_core::refs {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHex = GIT_OID_HEXSZ;
constexpr std::string_view kPackedHeader = "# pack-refs with:";

// Each byte's value as a hexadecimal digit, or kNotHex.
constexpr unsigned char kNotHex = 0x10;
// Digits of either case map to 0 to 15, which leaves bit 0x10 free to mark every other byte.
constexpr auto kHexValue = [] {
    std::array<unsigned char, 256> table{};
    table.fill(kNotHex);
    for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<unsigned char>(c);
    for (int c = 0; c < 6; ++c) table['a' + c] = table['A' + c] = static_cast<unsigned char>(10 + c);
    return table;
}();

// The cast matters where char is signed: a byte of 0x80 or more would otherwise index before the
// table.
unsigned char hex_value(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// A table, not isxdigit: packed-refs holds forty digits a line, millions of them.
bool is_hex(std::string_view text) {
    if (text.size() < kHex) return false;
    unsigned char seen = 0;
    // One byte that is no digit sets bit 0x10 and no later one can clear it, so a single test
    // after the loop is enough. Only the first forty bytes are looked at; what follows them is the
    // caller's to check.
    for (std::size_t i = 0; i < kHex; ++i) seen |= hex_value(text[i]);
    return (seen & kNotHex) == 0;
}

// The id of forty digits that is_hex accepted.
void decode_hex(const char* text, git_oid& out) {
    for (std::size_t i = 0; i < GIT_OID_RAWSZ; ++i)
        out.id[i] = static_cast<unsigned char>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
}

bool parse_hex(std::string_view text, git_oid& out) {
    if (!is_hex(text)) return false;
    decode_hex(text.data(), out);
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Every line of packed-refs is "<id> <name>" or "^<id>" after a reference,
// the names strictly rising; false for anything else, which libgit2 then reads.
bool well_formed(std::string_view text, std::size_t& count) {
    std::string_view previous;
    bool after_ref = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // The last line needs its newline too, because next_packed looks for one without testing
        // the result.
        if (end == std::string_view::npos) return false;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line[0] == '^') {
            if (!after_ref || line.size() != kHex + 1 || !is_hex(line.substr(1))) return false;
            // Allows one peeled line at most after a reference, which is why next_packed skips no
            // more than one.
            after_ref = false;
            continue;
        }
        // The shortest line is 42 bytes: forty digits, a space and one byte of name.
        if (line.size() < kHex + 2 || line[kHex] != ' ' || !is_hex(line)) return false;
        std::string_view name = line.substr(kHex + 1);
        // The binary search in find_packed depends on this order, and an equal name is refused as
        // well. A carriage return refuses the file, so one with CRLF line ends goes to libgit2.
        if (name.find('\r') != std::string_view::npos || (count > 0 && name <= previous)) return false;
        previous = name;
        after_ref = true;
        ++count;
    }
    return true;
}

// A loose file as libgit2 reads it: "ref: NAME" or an id followed by white
// space or nothing; anything else is passed over, as libgit2's iterator does.
bool parse_loose(std::string text, std::string name, std::vector<RefFiles::Loose>& out) {
    while (!text.empty() && is_space(text.back())) text.pop_back();
    // Trailing white space is gone by now. After an id, white space ends the part that counts:
    // "<id> more" is taken as the id alone.
    RefFiles::Loose entry;
    entry.name = std::move(name);
    if (text.starts_with("ref: ")) {
        entry.symbolic = text.substr(5);
        if (entry.symbolic.empty()) return false;
    } else if (text.size() < kHex || !parse_hex(text, entry.id) || (text.size() > kHex && !is_space(text[kHex]))) {
        return false;
    }
    out.push_back(std::move(entry));
    return true;
}

}  // namespace

std::optional<RefFiles> RefFiles::read(git_repository* repo) {
    if (git_repository_get_namespace(repo)) return std::nullopt;
    const char* gitdir = git_repository_path(repo);
    const char* commondir = git_repository_commondir(repo);
    // In a linked worktree the two directories differ and the references are spread over both,
    // which this reader does not handle.
    if (!gitdir || !commondir || std::strcmp(gitdir, commondir) != 0) return std::nullopt;
    fs::path common(commondir);

    RefFiles out;
    out.common_ = common;
    std::error_code ec;
    fs::path refs = common / "refs";
    if (fs::is_directory(refs, ec)) {
        fs::recursive_directory_iterator it(refs, ec), end;
        if (ec) return std::nullopt;
        for (; it != end; it.increment(ec)) {
            if (ec) return std::nullopt;
            if (!it->is_regular_file(ec)) continue;
            std::string name = "refs/" + it->path().lexically_relative(refs).generic_string();
            if (name.ends_with(".lock")) continue;
            // A file that cannot be read or parsed is left out without an error; find() notices it
            // later by its path.
            if (auto text = read_line_file(it->path())) parse_loose(std::move(*text), std::move(name), out.loose_);
        }
        // A failed increment turns the iterator into the end iterator, so its error is seen only
        // here, after the loop.
        if (ec) return std::nullopt;
    }
    // find() searches this list by halves and needs it in name order.
    std::sort(out.loose_.begin(), out.loose_.end(), [](const Loose& a, const Loose& b) { return a.name < b.name; });

    // Read after the loose files: git writes packed-refs before it removes the loose files it
    // packed, so a reference moved in the meantime is still met in one of the two.
    fs::path packed = common / "packed-refs";
    if (fs::exists(packed, ec)) {
        auto read = platform::read_steady(packed);
        if (!read) return std::nullopt;
        out.packed_file_ = std::move(read->bytes);
        // A view of the bytes packed_file_ holds, so the two have to stay together.
        out.packed_ = out.packed_file_.view();
        std::string_view text = out.packed_;
        if (text.starts_with(kPackedHeader)) {
            std::size_t end = text.find('\n');
            if (end == std::string_view::npos) return std::nullopt;
            // The header would fail well_formed, so the check and the later searches start on the
            // line after it.
            out.packed_start_ = end + 1;
        }
        if (!well_formed(text.substr(out.packed_start_), out.packed_count_)) return std::nullopt;
    } else if (ec) {
        // A missing packed-refs sets no error and leaves the packed part empty; this is a failure
        // to find out.
        return std::nullopt;
    }
    return out;
}

Result<RefFiles> RefFiles::load(git_repository* repo, const cli::ReadCancelFlag& cancel) {
    if (auto files = read(repo)) return std::move(*files);
    git_reference_iterator* raw_it = nullptr;
    if (git_reference_iterator_new(&raw_it, repo) != 0) return fail(EngineError::other(git2::last_message()));
    git2::RefIterator it(raw_it);
    RefFiles out;
    for (;;) {
        git_reference* raw = nullptr;
        int rc = git_reference_next(&raw, it.get());
        git2::Reference ref(raw);
        // Tested before the cancel flag, so a list that is already complete is returned even if
        // the flag has just been set.
        if (rc == GIT_ITEROVER) break;
        if (cancel.load()) return fail(Cancelled{});
        if (rc != 0) return fail(EngineError::other(git2::last_message()));
        Loose entry;
        entry.name = git_reference_name(ref.get());
        if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) {
            entry.symbolic = git_reference_symbolic_target(ref.get());
        } else if (const git_oid* id = git_reference_target(ref.get())) {
            entry.id = *id;
        } else {
            continue;
        }
        out.loose_.push_back(std::move(entry));
    }
    std::stable_sort(out.loose_.begin(), out.loose_.end(),
                     [](const Loose& a, const Loose& b) { return a.name < b.name; });
    return out;
}

namespace {

// A name libgit2's lookup takes as it is, under refs/ where the reader looks:
// one it would refuse or normalise, or precompose, is left to it.
bool plain_name(std::string_view name) {
    if (!name.starts_with("refs/")) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    std::string text(name);
    char normalised[1024];
    if (git_reference_normalize_name(normalised, sizeof normalised, text.c_str(),
                                     GIT_REFERENCE_FORMAT_ALLOW_ONELEVEL) != 0)
        return false;
    // "refs//heads/x" normalises to "refs/heads/x" and so is refused here. A name too long for the
    // buffer has already failed above.
    return text == normalised;
}

}  // namespace

RefLookup RefFiles::find(std::string_view name) const {
    RefLookup out;
    if (common_.empty() || !plain_name(name)) return out;
    // Loose entries come first because a loose file overrides a packed line of the same name.
    auto loose = std::lower_bound(loose_.begin(), loose_.end(), name,
                                  [](const Loose& entry, std::string_view n) { return entry.name < n; });
    if (loose != loose_.end() && loose->name == name) {
        // The entry holds a target name and no id, so the result stays at its default.
        if (!loose->symbolic.empty()) return out;
        out.kind = RefLookup::Kind::direct;
        out.id = loose->id;
        return out;
    }
    // Something at the loose path this reader passed over, libgit2 would read.
    struct stat st {};
    // Only these two errors prove that nothing is there; ENOTDIR comes up for "refs/heads/a/b"
    // when "refs/heads/a" is a file. lstat does not follow links, so a dangling one counts as
    // present. A file created since the list was read is caught here too.
    if (::lstat((common_ / fs::path(name)).c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return out;
    out.kind = find_packed(name, out.id) ? RefLookup::Kind::direct : RefLookup::Kind::absent;
    return out;
}

bool RefFiles::find_packed(std::string_view name, git_oid& out) const {
    // [lo, hi) both start reference lines; a peeled line belongs to the one before it.
    std::size_t lo = packed_start_, hi = packed_.size();
    // The start of the line that holds byte `at`, never before lo.
    auto line_start = [&](std::size_t at) {
        std::size_t nl = at > lo ? packed_.rfind('\n', at - 1) : std::string_view::npos;
        return nl == std::string_view::npos || nl < lo ? lo : nl + 1;
    };
    while (lo < hi) {
        // With a, b and c under refs/heads/ on lines of 54 bytes from 0, the first middle is 81
        // and its line starts at 54, which is b. A search for c goes on in [108, 162), one for a
        // in [0, 54).
        std::size_t start = line_start(lo + (hi - lo) / 2);
        // start - 1 is the newline that ends the reference's own line. There is such a line within
        // the range, since lo never stands on a peeled one.
        if (packed_[start] == '^') start = line_start(start - 1);
        std::size_t next = start;
        RefFile entry;
        next_packed(next, entry);
        if (entry.name == name) {
            out = entry.id;
            return true;
        }
        // next lies past the entry and its peeled line, and start is at or below the middle, so
        // either branch shrinks the range and keeps both ends on reference lines.
        if (entry.name < name) lo = next;
        else hi = start;
    }
    return false;
}

// `at` must be the start of a reference line, or the end of the text, which gives false. The name
// returned is a view into packed_.
bool RefFiles::next_packed(std::size_t& at, RefFile& out) const {
    if (at >= packed_.size()) return false;
    std::string_view rest = packed_.substr(at);
    std::size_t end = rest.find('\n');
    decode_hex(rest.data(), out.id);
    // In a line of 54 bytes the newline is at 53, so the name is the 12 bytes from 41 on.
    out.name = rest.substr(kHex + 1, end - kHex - 1);
    out.symbolic = {};
    at += end + 1;
    // A peeled line is always 42 bytes: "^", forty digits and the newline.
    if (at < packed_.size() && packed_[at] == '^') at += kHex + 2;
    return true;
}

}  // namespace git_core::refs

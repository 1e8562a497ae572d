/*
 * Builds the row a walk shows for one commit, from either of two sources. read_row tries the raw
 * object reader first and parses the commit's plain text; when the reader gives nothing or the
 * text does not parse, it looks the commit up through libgit2 instead. Each source has its own
 * build_row, and both end in split_message for the subject and body and in lossy_utf8 for names
 * and emails, so a row's text is treated alike whichever way it came.
 */
#include "git_core/walk/rows.hpp"

#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"

#include <git2.h>

#include <vector>

namespace git_core::walk {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool blank(std::string_view line) {
    for (char c : line)
        if (!is_ws(c)) return false;
    return true;
}

std::string_view trim_ws_end(std::string_view s) {
    while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// The first paragraph becomes the subject, its lines joined by single spaces, and the rest the
// body. "\nFix a \nand b\n\n\nBody\n" gives the subject "Fix a and b" and the body "Body". A
// message of blank lines alone leaves both empty.
SplitMessage split_message(std::string_view raw) {
    std::string text = lossy_utf8(raw);
    // These views point into `text`, which must stay unchanged until the subject and body have
    // been copied out.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    for (;;) {
        std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    SplitMessage out;
    std::size_t i = 0;
    while (i < lines.size() && blank(lines[i])) ++i;
    bool first = true;
    for (; i < lines.size() && !blank(lines[i]); ++i) {
        if (!first) out.subject += ' ';
        out.subject += trim_ws_end(lines[i]);
        first = false;
    }
    while (i < lines.size() && blank(lines[i])) ++i;
    for (std::size_t k = i; k < lines.size(); ++k) {
        if (k > i) out.body += '\n';
        // Body lines are copied with their own indentation and trailing spaces; only newlines at
        // the very end are dropped.
        out.body += lines[k];
    }
    while (!out.body.empty() && out.body.back() == '\n') out.body.pop_back();
    return out;
}

Signature read_signature(const git_signature* s) {
    if (!s) return {};
    return Signature{
        .name = lossy_utf8(s->name ? s->name : ""),
        .email = lossy_utf8(s->email ? s->email : ""),
        .time = static_cast<std::int64_t>(s->when.time),
        .offset_minutes = static_cast<std::int32_t>(s->when.offset),
    };
}

CommitRow build_row(const git_commit* commit, const LabelMap& labels) {
    CommitRow row;
    const git_oid* id = git_commit_id(commit);
    row.hash = oid_text(*id);
    unsigned n = git_commit_parentcount(commit);
    row.parents.reserve(n);
    for (unsigned i = 0; i < n; ++i) row.parents.push_back(oid_text(*git_commit_parent_id(commit, i)));
    row.author = read_signature(git_commit_author(commit));
    row.committer = read_signature(git_commit_committer(commit));
    const char* raw = git_commit_message_raw(commit);
    // A string_view cannot be built from a null pointer, so a missing message becomes an empty
    // one.
    SplitMessage m = split_message(raw ? raw : "");
    row.subject = std::move(m.subject);
    row.body = std::move(m.body);
    row.refs = labels.of(*id);
    return row;
}

namespace {
Signature read_raw_signature(const RawSignature& s) {
    return Signature{
        .name = lossy_utf8(s.name),
        .email = lossy_utf8(s.email),
        .time = s.time,
        .offset_minutes = s.offset_minutes,
    };
}
}  // namespace

CommitRow build_row(const git_oid& id, const RawCommit& commit, const std::vector<git_oid>& parents,
                    const LabelMap& labels) {
    CommitRow row;
    row.hash = oid_text(id);
    row.parents.reserve(parents.size());
    for (const git_oid& p : parents) row.parents.push_back(oid_text(p));
    row.author = read_raw_signature(commit.author);
    row.committer = read_raw_signature(commit.committer);
    SplitMessage m = split_message(commit.message);
    row.subject = std::move(m.subject);
    row.body = std::move(m.body);
    if (!labels.empty()) row.refs = labels.of(id);
    return row;
}

Result<CommitRow> read_row(git_repository* repo, RawObjects* objects, const git_oid& id, const LabelMap& labels) {
    if (objects)
        if (auto data = objects->commit(id)) {
            RawCommit raw;
            std::vector<git_oid> parents;
            // A text that does not parse is no error here: control falls through to libgit2, whose
            // row or failure is the one returned.
            if (parse_raw_commit(*data, raw, parents)) return build_row(id, raw, parents, labels);
        }
    git2::Commit commit;
    if (int rc = git_commit_lookup(&commit.p, repo, &id); rc != 0)
        return std::unexpected(git2::object_error(oid_text(id), rc));
    return build_row(commit.p, labels);
}

}  // namespace git_core::walk

/*
 * Appends JSON text straight to one string, with a fixed key order and no spaces. append_row
 * builds a commit object from append_signature and append_number, and both page writers use it, so
 * a row has the same shape wherever it appears. Free text goes through text::json_text::string,
 * which supplies its own quotes. Hashes are put between literal quotes as they are, so they must
 * hold nothing that JSON would need escaped. Only the small count answer is built as a shell::Json
 * tree.
 */
#include "app/commands/walk_json.hpp"

#include "text/json_text.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace app::commands {

namespace {

using git_core::walk::CommitRow;
using git_core::walk::EnginePage;
using git_core::walk::LaneEdge;
using git_core::walk::Signature;

// Integers only: fmt::format_int writes the digits to a buffer inside itself, so a number costs no
// temporary string.
template <class N>
void append_number(std::string& out, N n) {
    fmt::format_int text(n);
    out.append(text.data(), text.size());
}

void append_signature(std::string& out, const Signature& s) {
    out += "{\"name\":";
    text::json_text::string(out, s.name);
    out += ",\"email\":";
    text::json_text::string(out, s.email);
    out += ",\"time\":";
    append_number(out, s.time);
    out += ",\"offsetMinutes\":";
    append_number(out, s.offset_minutes);
    out += '}';
}

void append_row(std::string& out, const CommitRow& row) {
    out += "{\"hash\":\"";
    out += row.hash;
    out += "\",\"parents\":[";
    for (std::size_t i = 0; i < row.parents.size(); ++i) {
        if (i) out += ',';
        out += '"';
        out += row.parents[i];
        out += '"';
    }
    out += "],\"author\":";
    append_signature(out, row.author);
    out += ",\"committer\":";
    append_signature(out, row.committer);
    out += ",\"subject\":";
    text::json_text::string(out, row.subject);
    out += ",\"body\":";
    text::json_text::string(out, row.body);
    out += ",\"refs\":[";
    for (std::size_t i = 0; i < row.refs.size(); ++i) {
        if (i) out += ',';
        text::json_text::string(out, row.refs[i]);
    }
    out += "],\"lane\":";
    append_number(out, row.lane);
    out += ",\"edges\":[";
    // The edge's parent is a hash too, written unescaped like those in the parents list.
    for (std::size_t i = 0; i < row.edges.size(); ++i) {
        const LaneEdge& e = row.edges[i];
        if (i) out += ',';
        out += "{\"fromLane\":";
        append_number(out, e.from_lane);
        out += ",\"toLane\":";
        append_number(out, e.to_lane);
        out += ",\"parent\":\"";
        out += e.parent;
        out += "\"}";
    }
    out += "],\"overflow\":";
    append_number(out, row.overflow);
    out += '}';
}

}  // namespace

std::string walk_page_json(std::string_view walk_id, std::uint32_t index, const EnginePage& page) {
    std::string out;
    std::size_t edges = 0;
    // The edges are counted beforehand only to size the reservation below.
    for (const CommitRow& row : page.commits) edges += row.edges.size();
    // An estimate, not a limit: 100 commits with 150 edges reserve 128 + 42000 + 12000 = 54128
    // bytes, and longer text just makes the string grow.
    out.reserve(128 + page.commits.size() * 420 + edges * 80);
    out += "{\"walkId\":";
    text::json_text::string(out, walk_id);
    fmt::format_to(std::back_inserter(out), ",\"index\":{},\"commits\":[", index);
    for (std::size_t i = 0; i < page.commits.size(); ++i) {
        if (i) out += ',';
        append_row(out, page.commits[i]);
    }
    out += "],\"done\":";
    text::json_text::boolean(out, page.done);
    out += '}';
    return out;
}

std::string skipped_page_json(std::string_view walk_id, std::uint32_t index, const EnginePage& page) {
    struct Author {
        const Signature* first;
        std::size_t count;
    };
    // Each entry points at a signature inside page, and the map's keys view names there, so page
    // must stay unchanged until the string is finished.
    std::vector<Author> authors;
    std::unordered_map<std::string_view, std::size_t> by_name;
    for (const CommitRow& row : page.commits) {
        // The value offered is the index a new author would get; a known name keeps its old one.
        // Authors A, B, A give A index 0 and B index 1, then counts 2 and 1.
        auto [at, added] = by_name.try_emplace(row.author.name, authors.size());
        if (added) authors.push_back({&row.author, 0});
        ++authors[at->second].count;
    }
    std::string out;
    out.reserve(256 + authors.size() * 64);
    out += "{\"walkId\":";
    text::json_text::string(out, walk_id);
    fmt::format_to(std::back_inserter(out), ",\"index\":{},\"count\":{},\"marked\":[", index, page.commits.size());
    // Rows without refs are skipped, so the index cannot tell whether a comma is due.
    bool first = true;
    for (std::size_t at = 0; at < page.commits.size(); ++at) {
        if (page.commits[at].refs.empty()) continue;
        if (!first) out += ',';
        first = false;
        // The doubled brace is fmt's escape for one literal brace; the object is closed by hand
        // after the row.
        fmt::format_to(std::back_inserter(out), "{{\"at\":{},\"row\":", at);
        append_row(out, page.commits[at]);
        out += '}';
    }
    out += "],\"authors\":[";
    for (std::size_t i = 0; i < authors.size(); ++i) {
        if (i) out += ',';
        out += "{\"name\":";
        text::json_text::string(out, authors[i].first->name);
        out += ",\"email\":";
        text::json_text::string(out, authors[i].first->email);
        out += ",\"count\":";
        append_number(out, authors[i].count);
        out += '}';
    }
    out += "],\"last\":";
    // back() on an empty vector is undefined, so an empty page answers null. A last row with refs
    // is written twice, here and under "marked".
    if (page.commits.empty()) text::json_text::null(out);
    else append_row(out, page.commits.back());
    out += ",\"done\":";
    text::json_text::boolean(out, page.done);
    out += '}';
    return out;
}

shell::Json to_json(const git_core::count::CommitCount& c) {
    shell::Json json = shell::Json::object();
    json["count"] = c.count;
    json["capped"] = c.capped;
    return json;
}

}  // namespace app::commands

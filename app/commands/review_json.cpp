/*
 * Turns the results of the review commands into JSON. The two to_json overloads take their
 * argument by value and move its strings into a JSON tree, so a caller that is done with the data
 * can hand it over without a copy. symbols_json takes a const reference and appends straight to
 * one string instead.
 */
#include "app/commands/review_json.hpp"

#include "text/json_text.hpp"

namespace app::commands {

shell::Json to_json(git_core::blob::BlobContent c) {
    shell::Json out = shell::Json::object();
    out["size"] = c.size;
    out["isBinary"] = c.is_binary;
    // An empty optional leaves its key out altogether, so a reader has to test for the key and not
    // for null.
    if (c.text) out["text"] = std::move(*c.text);
    if (c.bytes) out["bytes"] = std::move(*c.bytes);
    return out;
}

shell::Json to_json(std::vector<repo_index::Annotation> rows) {
    shell::Json out = shell::Json::array();
    for (auto& row : rows) {
        shell::Json one = shell::Json::object();
        one["path"] = std::move(row.path);
        one["hunk"] = std::move(row.hunk);
        one["kind"] = repo_index::kind_text(row.kind);
        one["value"] = std::move(row.value);
        one["updatedAt"] = row.updated_at;
        out.push_back(std::move(one));
    }
    return out;
}

// Written as text: a 10,000-line file has thousands of symbols, and building
// them as a JSON tree and dumping it took several milliseconds of the request.
std::string symbols_json(const std::vector<syntax::outline::Symbol>& symbols) {
    std::string out;
    // A guess of 64 bytes for a symbol plus the two brackets: 100 symbols reserve 6402 bytes.
    // Longer names just make the string grow.
    out.reserve(symbols.size() * 64 + 2);
    out += '[';
    for (const auto& s : symbols) {
        // Before the first symbol the text is just "[", of size 1, so no comma is written; after
        // it the size is larger and a comma separates the entries.
        if (out.size() > 1) out += ',';
        out += '{';
        text::json_text::key(out, "kind");
        text::json_text::string(out, syntax::outline::kind_name(s.kind));
        out += ',';
        text::json_text::key(out, "name");
        text::json_text::string(out, s.name);
        out += ',';
        text::json_text::key(out, "startLine");
        text::json_text::unsigned_number(out, s.start_line);
        out += ',';
        text::json_text::key(out, "endLine");
        text::json_text::unsigned_number(out, s.end_line);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace app::commands

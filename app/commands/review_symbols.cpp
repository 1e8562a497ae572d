#include "app/commands/review_symbols.hpp"

#include "git_core/blob/read_text.hpp"
#include "syntax/outline/outline.hpp"
#include "text/json_text.hpp"

namespace app::commands::review {

git_core::Result<std::vector<syntax::outline::Symbol>> symbols(const git_core::Repository& repo,
                                                               const git_core::blob::BlobAt& at, std::string_view path,
                                                               const std::atomic<bool>& cancel) {
    auto text = git_core::review::read_text(repo, at, path);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::vector<syntax::outline::Symbol>{};  // binary
    auto outline = syntax::outline::outline_file(path, (*text)->text, cancel);
    if (!outline) return git_core::fail(git_core::Cancelled{});
    return std::move(*outline);
}

// Written as text: a 10,000-line file has thousands of symbols, and building
// them as a JSON tree and dumping it took several milliseconds of the request.
std::string symbols_json(const std::vector<syntax::outline::Symbol>& symbols) {
    namespace json = text::json_text;
    std::string out;
    out.reserve(symbols.size() * 64 + 2);
    out += '[';
    for (const auto& s : symbols) {
        if (out.size() > 1) out += ',';
        out += '{';
        json::key(out, "kind");
        json::string(out, syntax::outline::kind_name(s.kind));
        out += ',';
        json::key(out, "name");
        json::string(out, s.name);
        out += ',';
        json::key(out, "startLine");
        json::unsigned_number(out, s.start_line);
        out += ',';
        json::key(out, "endLine");
        json::unsigned_number(out, s.end_line);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace app::commands::review

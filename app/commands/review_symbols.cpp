#include "app/commands/review_symbols.hpp"

#include "git_core/blob/read_text.hpp"
#include "syntax/outline/outline.hpp"

namespace app::commands::review {

git_core::Result<std::vector<syntax::outline::Symbol>> symbols(AppState& state, const std::string& repo,
                                                               const git_core::blob::BlobAt& at, std::string_view path,
                                                               const std::atomic<bool>& cancel) {
    auto handle = state.repository(repo);
    if (!handle) return std::unexpected(std::move(handle.error()));
    auto text = git_core::review::read_text(**handle, at, path);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::vector<syntax::outline::Symbol>{};  // binary
    auto outline = syntax::outline::outline_file(path, (*text)->text, cancel);
    if (!outline) return git_core::fail(git_core::Cancelled{});
    return std::move(*outline);
}

shell::Json symbols_json(const std::vector<syntax::outline::Symbol>& symbols) {
    shell::Json out = shell::Json::array();
    for (const auto& s : symbols) {
        out.push_back(shell::Json{{"kind", syntax::outline::kind_name(s.kind)},
                                  {"name", s.name},
                                  {"startLine", s.start_line},
                                  {"endLine", s.end_line}});
    }
    return out;
}

}  // namespace app::commands::review

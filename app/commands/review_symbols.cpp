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

// Built member by member into reserved storage: a 10,000-line file has thousands
// of symbols, and the initializer-list form copied each value through
// temporaries, several milliseconds of the request.
shell::Json symbols_json(const std::vector<syntax::outline::Symbol>& symbols) {
    shell::Json out = shell::Json::array();
    auto& items = out.get_ref<shell::Json::array_t&>();
    items.reserve(symbols.size());
    for (const auto& s : symbols) {
        shell::Json item(shell::Json::value_t::object);
        auto& members = item.get_ref<shell::Json::object_t&>();
        members.reserve(4);
        members.emplace_back("kind", syntax::outline::kind_name(s.kind));
        members.emplace_back("name", s.name);
        members.emplace_back("startLine", s.start_line);
        members.emplace_back("endLine", s.end_line);
        items.push_back(std::move(item));
    }
    return out;
}

}  // namespace app::commands::review

/*
 * Lists the remotes from `git remote -v` and dates those that the last fetch brought. The printed
 * lines are first folded into one entry per name. Each entry's fetch URL is then reduced to the
 * form FETCH_HEAD uses and compared with the URL ending each of its lines, and a match takes the
 * file's modification time.
 */
#include "git_core/remotes/remote_list.hpp"

#include "git_core/remotes/fetch_head.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"
#include "text/lines.hpp"

#include <algorithm>

namespace git_core::remotes {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::remotes";

// Finds the entry or appends an empty one, which keeps first-seen order. The reference holds only
// until the next append, since growing the vector may move its entries.
RemoteInfo& remote_named(std::vector<RemoteInfo>& remotes, std::string_view name) {
    auto found = std::find_if(remotes.begin(), remotes.end(), [&](const RemoteInfo& r) { return r.name == name; });
    if (found != remotes.end()) return *found;
    return remotes.emplace_back(RemoteInfo{std::string(name), {}, {}, std::nullopt});
}

std::string_view without_trailing_slashes(std::string_view s) {
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<RemoteInfo> parse_remote_lines(std::string_view output) {
    std::vector<RemoteInfo> remotes;
    for (std::string_view line : text::split_lines(output)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string_view rest = line.substr(tab + 1);
        // For "origin", a tab and "/srv/a b (push)", the last space splits the rest into "/srv/a
        // b" and "(push)"; the first space would cut the path.
        std::size_t space = rest.rfind(' ');
        std::string_view url = space == std::string_view::npos ? rest : rest.substr(0, space);
        std::string_view kind = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        RemoteInfo& remote = remote_named(remotes, line.substr(0, tab));
        (kind == "(push)" ? remote.push_url : remote.fetch_url) = url;
    }
    // Filled in after the loop because a push line may come after the fetch line.
    for (RemoteInfo& remote : remotes)
        if (remote.push_url.empty()) remote.push_url = remote.fetch_url;
    return remotes;
}

std::string normalised_fetch_url(std::string_view url) {
    url = without_trailing_slashes(url);
    if (url.size() >= 4 && url.ends_with(".git")) url.remove_suffix(4);
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    std::string_view after = url.substr(scheme + 3);
    std::size_t at = after.find('@');
    if (at == std::string_view::npos || after.substr(0, at).find('/') != std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, scheme + 3)).append(after.substr(at + 1));
}

void match_fetch_head(std::vector<RemoteInfo>& remotes, std::string_view fetch_head, std::int64_t modified) {
    std::vector<std::string> urls;
    // Normalised once up front; urls[i] belongs to remotes[i], so the two must keep the same order
    // and length.
    for (const RemoteInfo& remote : remotes) urls.push_back(normalised_fetch_url(remote.fetch_url));
    // Line by line, nothing kept: the file may hold any number of lines.
    text::for_each_line(fetch_head, [&](std::string_view line) {
        std::size_t of = line.rfind(" of ");
        if (of == std::string_view::npos) return true;
        std::string_view url = without_trailing_slashes(line.substr(of + 4));
        // No early exit: remotes that share a URL all get the time.
        for (std::size_t i = 0; i < remotes.size(); ++i)
            if (urls[i] == url) remotes[i].fetched_at = modified;
        return true;
    });
}

Result<std::vector<RemoteInfo>> remotes(const cli::GitProgram& git, const Repository& repo,
                                        const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "remotes");
    const cli::Args args{"remote", "-v"};
    auto run = cli::read_run([&] { return cli::run_git_env(git, repo.root(), args, cancel); });
    if (!run) return fail(std::move(run.error()));
    if (!run->success()) return fail(cli::failure(*run, args));
    std::vector<RemoteInfo> list = parse_remote_lines(lossy_utf8(run->out));
    const std::filesystem::path fetch_head = fetch_head_path(repo);
    // A FETCH_HEAD that is absent or unreadable is no failure: the list is still returned, with
    // every `fetched_at` unset.
    if (auto modified = fetch_head_time(fetch_head))
        if (auto text = read_fetch_head_text(fetch_head)) match_fetch_head(list, *text, *modified);
    return list;
}

}  // namespace git_core::remotes

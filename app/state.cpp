#include "app/state.hpp"

#include "app/runtime.hpp"

#include <fmt/format.h>

namespace app {

namespace {
constexpr auto kWalkIdleLimit = std::chrono::seconds(300);

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

// Components joined by "/", a leading "/" for a rooted path; "/" and "\"
// both separate, empty and "." components drop, a drive letter is lowered.
std::string path_key(const std::filesystem::path& p) {
    const std::string& text = p.native();
    std::string key;
    key.reserve(text.size());
    if (!text.empty() && is_separator(text.front())) key += '/';
    bool first = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) continue;
        std::string_view piece(text.data() + start, i - start);
        start = i + 1;
        if (piece.empty() || piece == ".") continue;
        if (!first) key += '/';
        if (first && key.empty() && piece.size() >= 2 && piece[1] == ':' && is_ascii_letter(piece[0])) {
            key += static_cast<char>(piece[0] | 0x20);
            key.append(piece.substr(1));
        } else {
            key.append(piece);
        }
        first = false;
    }
    return key;
}

AppState::AppState() = default;
AppState::~AppState() = default;

std::shared_ptr<git_core::Repository> AppState::cached_repository(const std::filesystem::path& path) {
    std::string key = path_key(path);
    std::lock_guard lock(repositories.mutex);
    auto it = repositories.entries.find(key);
    return it == repositories.entries.end() ? nullptr : it->second;
}

std::shared_ptr<git_core::Repository> AppState::find_repository(const std::filesystem::path& path) {
    auto hit = cached_repository(path);
    return hit && !held_past_deadline(*hit) ? hit : nullptr;
}

// A thread written off past its deadline may never return (libgit2 stuck in
// a read), and the lock it holds with it: a handle it holds is never handed
// out again. The next command opens a handle of its own in that one's place,
// and the stuck thread keeps the old one alive until it returns, if ever.
bool AppState::held_past_deadline(const git_core::Repository& repo) const {
    return runtime && repo.held_by([&](std::thread::id thread) { return runtime->written_off(thread); });
}

git_core::Result<std::shared_ptr<git_core::Repository>> AppState::repository(const std::filesystem::path& path) {
    auto hit = cached_repository(path);
    if (hit && !held_past_deadline(*hit)) {
        // Packs come and go while a handle is cached.
        if (auto checked = hit->check_pack_indexes(); !checked) return std::unexpected(std::move(checked.error()));
        return hit;
    }
    // Opened without any state lock: two first opens (or two replacements)
    // may race; the first to get its handle in wins and both answer it.
    auto opened = git_core::open_repository(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    std::shared_ptr<git_core::Repository> handle = std::move(*opened);
    handle->keep_threads_in(kept_threads);
    std::string key = path_key(handle->root());
    std::lock_guard lock(repositories.mutex);
    auto& entry = repositories.entries[key];
    if (!entry || (hit && entry == hit)) entry = std::move(handle);
    return entry;
}

bool AppState::forget_repository(const std::filesystem::path& root) {
    std::string key = path_key(root);
    std::lock_guard lock(repositories.mutex);
    return repositories.entries.erase(key) > 0;
}

std::optional<std::filesystem::path> AppState::log_file() {
    std::lock_guard lock(log_file_mutex_);
    return log_file_;
}

void AppState::set_log_file(std::filesystem::path p) {
    std::lock_guard lock(log_file_mutex_);
    log_file_ = std::move(p);
}

std::vector<std::unique_ptr<WalkState>> AppState::evict_idle_walks(std::chrono::steady_clock::time_point now) {
    std::vector<std::unique_ptr<WalkState>> idle;
    std::lock_guard lock(walks_mutex);
    for (auto it = walks.begin(); it != walks.end();) {
        OpenWalk& entry = it->second;
        auto idle_for = entry.last_used > now ? std::chrono::steady_clock::duration::zero() : now - entry.last_used;
        if (entry.walk && idle_for >= kWalkIdleLimit) {
            idle.push_back(std::move(entry.walk));
            it = walks.erase(it);
        } else {
            ++it;
        }
    }
    return idle;
}

std::string AppState::next_walk_id() { return fmt::format("walk-{}", walk_counter.fetch_add(1) + 1); }

}  // namespace app

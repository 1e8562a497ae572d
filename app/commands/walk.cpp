// The commit graph walk: walk_commits opens a walk and streams its first
// instalments, walk_continue streams more of a kept walk, walk_skip walks on
// as far sending only what each instalment holds apart from its rows,
// walk_pages streams instalments it made before again, close_walk forgets
// one, and count_commits counts a scope. Kept walks live in AppState::walks,
// ended ones too (their instalments stay readable) until closed or idle; the walk map's lock is held only to insert,
// take, put back or remove entries.
#include "app/page_stream.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/walk_args.hpp"
#include "app/commands/walk_json.hpp"
#include "app/ops.hpp"
#include "app/runtime.hpp"
#include "git_core/walk/cli_walk.hpp"
#include "git_core/walk/count.hpp"
#include "git_core/walk/rows.hpp"
#include "git_core/walk/engine.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace app::commands {

namespace {

using git_core::walk::WalkEngine;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "talvoru_lib::commands::walk";
constexpr std::string_view kRepoTarget = "talvoru_lib::commands::repo";
constexpr std::uint32_t kMaxPages = 64;
constexpr auto kSecondsPerPage = std::chrono::seconds(30);

// An open walk's engine, as the walk map keeps it.
struct EngineHolder final : WalkState {
    explicit EngineHolder(std::unique_ptr<WalkEngine> e) : engine(std::move(e)) {}
    std::unique_ptr<WalkEngine> engine;
};

std::uint32_t page_count(std::uint32_t max_pages) { return std::clamp<std::uint32_t>(max_pages, 1, kMaxPages); }

CommandError unknown_walk(std::string_view id) {
    return CommandError{"op.unknown_walk", fmt::format("Walk {} is not open any more", id), std::nullopt};
}

// The arguments of a request for instalments of a kept walk; `index_key` names where they start.
struct KeptWalkRequest {
    std::string walk_id;
    std::uint32_t index = 0;
    std::uint32_t pages = 0;
    std::string op_id;
    std::shared_ptr<shell::Channel> channel;
};

ArgResult<KeptWalkRequest> read_kept_walk_request(Call& call, std::string_view index_key) {
    KeptWalkRequest request;
    auto walk_id = call.args().string("walkId");
    if (!walk_id) return std::unexpected(walk_id.error());
    auto index = call.args().u32(index_key);
    if (!index) return std::unexpected(index.error());
    auto max_pages = call.args().u32("maxPages");
    if (!max_pages) return std::unexpected(max_pages.error());
    auto op_id = call.args().string("opId");
    if (!op_id) return std::unexpected(op_id.error());
    auto channel = call.channel("onPage");
    if (!channel) return std::unexpected(channel.error());
    return KeptWalkRequest{std::move(*walk_id), *index, page_count(*max_pages), std::move(*op_id), std::move(*channel)};
}

// The command's span; `index_key` names the request's first instalment as the log shows it.
platform::log::Span kept_walk_span(std::string_view name, std::string_view index_key, const KeptWalkRequest& request) {
    return platform::log::Span(kTarget, name,
                               {{"walk_id", request.walk_id},
                                {index_key, request.index},
                                {"max_pages", request.pages},
                                {"op_id", request.op_id}});
}

// How an instalment goes out: whole (walk_page_json) or without its rows (skipped_page_json).
using PageWriter = std::string (*)(std::string_view, std::uint32_t, const git_core::walk::EnginePage&);

// Sends up to `pages` instalments (at least one), each as soon as it is made.
git_core::Result<void> send_walk_page(PageStream& stream, WalkEngine& engine, const std::string& walk_id,
                                      std::uint32_t index, std::uint32_t pages,
                                      const git_core::cli::ReadCancelFlag& cancel, PageWriter write = walk_page_json) {
    pages = std::max<std::uint32_t>(pages, 1);
    for (;;) {
        auto page = engine.next_page(cancel);
        if (!page) return std::unexpected(std::move(page.error()));
        auto sent = stream.page_text(write(walk_id, index, *page));
        if (page->done) {
            // An engine that failed after gathering rows answers its error now.
            auto after = engine.next_page(cancel);
            if (!after) return std::unexpected(std::move(after.error()));
            return {};
        }
        if (!sent) return {};
        ++index;
        if (--pages == 0) return {};
    }
}

// Enters a new walk as one in use, before its first instalments: closing its
// repository meanwhile removes the entry, and the walk is then not kept.
void registry_open(AppState& state, const std::string& id, std::filesystem::path root) {
    std::lock_guard lock(state.walks_mutex);
    state.walks[id] = OpenWalk{std::move(root), Clock::now(), nullptr};
}

// Takes the walk out of its entry while a command uses it; null when unknown or in use.
std::unique_ptr<WalkState> registry_take(AppState& state, const std::string& id) {
    std::lock_guard lock(state.walks_mutex);
    auto it = state.walks.find(id);
    if (it == state.walks.end() || !it->second.walk) return nullptr;
    it->second.last_used = Clock::now();
    return std::move(it->second.walk);
}

// Instalments of a walk whose file pages stay mapped between its requests: the
// next walk of the repository (a filter, a walk after a ref moved) reads the
// same newest commits again, and on these machines faulting them in anew
// costs more than the walk. A longer walk gives its file pages back between
// requests, so scrolling far down a long history does not keep them all.
constexpr std::uint32_t kPagesKeptMapped = 20;

// Puts a taken walk back, resting a long one first; a walk closed meanwhile
// goes with the caller's `taken`, after the lock.
void registry_put_back(AppState& state, const std::string& id, std::unique_ptr<WalkState>& taken) {
    WalkEngine& engine = *static_cast<EngineHolder&>(*taken).engine;
    if (engine.pages_made() > kPagesKeptMapped) engine.rest();
    std::lock_guard lock(state.walks_mutex);
    auto it = state.walks.find(id);
    if (it == state.walks.end()) return;
    it->second.walk = std::move(taken);
    it->second.last_used = Clock::now();
}

// Removes the walk's entry; what it held goes with the caller, after the lock.
std::unique_ptr<WalkState> registry_remove(AppState& state, const std::string& id, bool& found) {
    std::lock_guard lock(state.walks_mutex);
    auto it = state.walks.find(id);
    found = it != state.walks.end();
    if (!found) return nullptr;
    std::unique_ptr<WalkState> held = std::move(it->second.walk);
    state.walks.erase(it);
    return held;
}

std::expected<void, CommandError> fail_stream(PageStream& stream, git_core::EngineError error,
                                              const DeadlineNote& note) {
    return std::unexpected(stream.fail(CommandError::from_engine(std::move(error)), note));
}

// Opens a walk of `repo` and streams its first instalments; the walk is kept under a new id.
std::expected<void, CommandError> walk_work(AppState& state, const git_core::cli::GitProgram& git,
                                            const git_core::Repository& repo,
                                            const git_core::walk::WalkRequest& engine_request, std::uint32_t max_pages,
                                            const git_core::cli::ReadCancelFlag& cancel, PageStream& stream,
                                            const DeadlineNote& note) {
    state.evict_idle_walks(Clock::now()).clear();
    const bool by_paths = engine_request.filter && !engine_request.filter->paths.empty();
    auto engine = by_paths ? git_core::cli_walk::start(git, repo, engine_request, cancel)
                           : git_core::walk::start(repo, engine_request, cancel);
    if (!engine) return fail_stream(stream, std::move(engine.error()), note);
    std::string id = state.next_walk_id();
    registry_open(state, id, repo.root());

    auto pumped = send_walk_page(stream, **engine, id, 0, max_pages, cancel);
    if (!pumped) {
        engine->reset();
        bool found = false;
        registry_remove(state, id, found).reset();
        return fail_stream(stream, std::move(pumped.error()), note);
    }
    std::unique_ptr<WalkState> taken = std::make_unique<EngineHolder>(std::move(*engine));
    registry_put_back(state, id, taken);
    stream.done();
    return {};
}

void walk_commits(Call& call) {
    auto args = call.args().common(Arg{"scope", read_walk_scope}, Arg{"options", read_walk_options},
                                   Arg{"maxPages", read::u32});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, scope, options, max_pages] = *args;
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());

    platform::log::Span span(kTarget, "walk_commits",
                             {{"repo", common.repo},
                              {"options", options_debug(options)},
                              {"max_pages", max_pages},
                              {"op_id", common.op_id},
                              {"scope", git_core::walk::scope_kind(scope)},
                              {"names", git_core::walk::scope_name_count(scope)}});
    if (auto ok = validate_scope(scope); !ok) return call.reply().error(ok.error());
    if (options.filter)
        if (auto ok = validate_filter(*options.filter); !ok) return call.reply().error(ok.error());

    std::uint32_t pages = page_count(max_pages);
    git_core::walk::WalkRequest engine_request{
        .scope = std::move(scope),
        .order = options.order,
        .page_size = options.page_size,
        .filter = std::move(options.filter),
    };
    run_streaming_on(call, common, kSecondsPerPage * pages, *channel,
                     [state = call.shared_state(), engine_request = std::move(engine_request), pages](
                         const git_core::cli::GitProgram& git, const git_core::Repository& repo,
                         const git_core::cli::ReadCancelFlag& cancel, PageStream& stream, const DeadlineNote& note) {
                         return walk_work(*state, git, repo, engine_request, pages, cancel, stream, note);
                     });
}

// walk_continue and walk_skip: more instalments of a kept walk, written by `write`.
void walk_on(Call& call, std::string_view name, PageWriter write) {
    auto request = read_kept_walk_request(call, "nextIndex");
    if (!request) return call.reply().args_error(request.error());
    auto span = kept_walk_span(name, "next_index", *request);

    std::unique_ptr<WalkState> taken = registry_take(call.state(), request->walk_id);
    if (!taken) return call.reply().error(unknown_walk(request->walk_id));

    const std::uint32_t pages = request->pages;
    ops::run_streaming(
        call.shared_state(), request->op_id, kSecondsPerPage * pages, request->channel,
        [state = call.shared_state(), id = request->walk_id, index = request->index, pages, write,
         taken = std::move(taken)](CancelHandle cancel, std::shared_ptr<StreamChannel> ch,
                                   DeadlineNote note) mutable -> std::expected<void, CommandError> {
            PageStream stream(std::move(ch));
            auto& holder = static_cast<EngineHolder&>(*taken);
            auto pumped = send_walk_page(stream, *holder.engine, id, index, pages, *cancel, write);
            if (!pumped) {
                taken.reset();
                bool found = false;
                registry_remove(*state, id, found).reset();
            } else {
                registry_put_back(*state, id, taken);
            }
            taken.reset();  // the walk was closed meanwhile: its engine goes now, outside the lock
            if (!pumped) return fail_stream(stream, std::move(pumped.error()), note);
            stream.done();
            return {};
        },
        [reply = call.reply()](ops::Outcome<void> out) { reply.outcome(std::move(out)); });
}

void walk_continue(Call& call) { walk_on(call, "walk_continue", walk_page_json); }

// For instalments far from the page's view: their rows stay in the walk's log, for walk_pages.
void walk_skip(Call& call) { walk_on(call, "walk_skip", skipped_page_json); }

// Sends instalments `index` on, at most `pages`, of those the walk made, as they were first sent.
std::expected<void, CommandError> send_pages_again(PageStream& stream, WalkEngine& engine, const std::string& walk_id,
                                                   std::uint32_t index, std::uint32_t pages,
                                                   const git_core::cli::ReadCancelFlag& cancel,
                                                   const DeadlineNote& note) {
    const std::uint32_t end = index + std::min(pages, engine.pages_made() - std::min(index, engine.pages_made()));
    for (; index < end; ++index) {
        auto page = engine.page_again(index, cancel);
        if (!page) return fail_stream(stream, std::move(page.error()), note);
        if (!stream.page_text(walk_page_json(walk_id, index, *page))) break;
    }
    stream.done();
    return {};
}

void walk_pages(Call& call) {
    auto request = read_kept_walk_request(call, "index");
    if (!request) return call.reply().args_error(request.error());
    auto span = kept_walk_span("walk_pages", "index", *request);

    std::unique_ptr<WalkState> taken = registry_take(call.state(), request->walk_id);
    if (!taken) return call.reply().error(unknown_walk(request->walk_id));

    const std::uint32_t pages = request->pages;
    ops::run_streaming(
        call.shared_state(), request->op_id, kSecondsPerPage * pages, request->channel,
        [state = call.shared_state(), id = request->walk_id, index = request->index, pages, taken = std::move(taken)](
            CancelHandle cancel, std::shared_ptr<StreamChannel> ch,
            DeadlineNote note) mutable -> std::expected<void, CommandError> {
            PageStream stream(std::move(ch));
            auto sent = send_pages_again(stream, *static_cast<EngineHolder&>(*taken).engine, id, index, pages, *cancel,
                                         note);
            registry_put_back(*state, id, taken);
            taken.reset();  // the walk was closed meanwhile: its engine goes now, outside the lock
            return sent;
        },
        [reply = call.reply()](ops::Outcome<void> out) { reply.outcome(std::move(out)); });
}

void close_walk(Call& call) {
    auto walk_id = call.args().string("walkId");
    if (!walk_id) return call.reply().args_error(walk_id.error());
    platform::log::Span span(kTarget, "close_walk", {{"walk_id", *walk_id}});
    bool found = false;
    std::unique_ptr<WalkState> held = registry_remove(call.state(), *walk_id, found);
    if (!found) return call.reply().ok(shell::Json(false));
    if (!held) return call.reply().ok(shell::Json(true));
    auto shared = std::make_shared<std::unique_ptr<WalkState>>(std::move(held));
    auto reply = call.reply();
    call.state().runtime->spawn_blocking(
        [shared, reply] {
            shared->reset();
            reply.ok(shell::Json(true));
        },
        [reply] { reply.error(CommandError::internal(fmt::format("close task failed: {}", kAbandonedText))); });
}

void count_commits(Call& call) {
    auto args = call.args().common(Arg{"scope", read_walk_scope});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, scope] = *args;
    platform::log::Span span(kRepoTarget, "count_commits",
                             {{"repo", common.repo},
                              {"op_id", common.op_id},
                              {"scope", git_core::walk::scope_kind(scope)},
                              {"names", git_core::walk::scope_name_count(scope)}});
    if (auto ok = validate_scope(scope); !ok) return call.reply().error(ok.error());
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [scope = std::move(scope)](const git_core::cli::GitProgram&, const git_core::Repository& repo,
                                   const git_core::cli::ReadCancelFlag& cancel) {
            return git_core::count::count(repo, scope, cancel);
        },
        // By reference: GCC 12 sees a copy of the small value as uninitialised.
        [](const Reply& reply, ops::Outcome<git_core::count::CommitCount>&& out) {
            reply.outcome(std::move(out), [](const git_core::count::CommitCount& c) { return to_json(c); });
        });
}

}  // namespace

void register_walk(Dispatcher& d) {
    d.add("walk_commits", walk_commits);
    d.add("walk_continue", walk_continue);
    d.add("walk_skip", walk_skip);
    d.add("walk_pages", walk_pages);
    d.add("close_walk", close_walk);
    d.add("count_commits", count_commits);
}

}  // namespace app::commands

/*
 * Runs the thread that turns file-system notifications for one repository into RepoChanged events.
 * Loop::run() waits on the watcher, handle() sorts each notification into a shared ChangeSet, and
 * flush() turns that set into an event once the deadline has passed. When the event carries the
 * index kind, the index is read again and compared with the baseline, which then moves on to the
 * new read. A failed read drops the baseline, so the next successful one reports the whole index.
 * Baseline, change set and deadline belong to the loop's thread and take no lock.
 */
#include "app/watcher/loop.hpp"

#include "app/watcher/watch_json.hpp"
#include "platform/fs_watcher.hpp"
#include "platform/log.hpp"

#include <mutex>

namespace app::watcher {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::watcher";
// The design logs a lost repo:changed as the repository commands that start the loop.
constexpr std::string_view kEmitTarget = "talvoru_lib::commands::repo";

namespace index_file = git_core::objects::index_file;
using index_file::IndexRow;
using Clock = std::chrono::steady_clock;

IndexDelta unreadable(const git_core::EngineError& error) {
    index_unreadable(error);
    return IndexDelta{std::nullopt, true};
}

IndexDelta light_delta(LightBaseline& base, const std::filesystem::path& file) {
    auto fresh = index_file::fingerprint(file);
    if (!fresh) {
        base.have = false;
        return unreadable(fresh.error());
    }
    IndexDelta delta{std::nullopt, true};
    if (base.have) {
        // An empty list says that no path changed, while an unset one says that any may have.
        // Digests cannot name paths, so these are the only two answers a light baseline gives.
        if (fresh->all == base.fingerprint.all) delta.index_paths.emplace();
        delta.conflicts_changed = fresh->conflicts != base.fingerprint.conflicts;
    }
    base.fingerprint = *fresh;
    base.have = true;
    return delta;
}

IndexDelta full_delta(FullBaseline& base, const std::filesystem::path& file) {
    auto fresh = index_file::read(file);
    if (!fresh) {
        // With the rows gone, the next good read has nothing to compare with and keeps the initial
        // delta: the whole index, conflicts included.
        base.rows.reset();
        return unreadable(fresh.error());
    }
    IndexDelta delta{std::nullopt, true};
    if (base.rows) delta = compare_snapshots(*base.rows, *fresh);
    base.rows = std::move(*fresh);
    return delta;
}

}  // namespace

// Walks both lists in step, so each must already be sorted by row_before. Before {a, b} and after
// {b with a new id, c} give a (removed), b (differs) and c (added). A noted row with a nonzero
// stage, from either side, marks the conflicts as changed.
IndexDelta compare_snapshots(const std::vector<IndexRow>& before, const std::vector<IndexRow>& after) {
    std::vector<std::string> changed;
    bool conflicts = false;
    auto note = [&](const IndexRow& row) {
        if (row.stage != 0) conflicts = true;
        // Several stages of one path arrive next to each other, so checking the last entry is
        // enough to list the path once.
        if (changed.empty() || changed.back() != row.path) changed.push_back(row.path);
    };
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        if (j == after.size() || (i < before.size() && index_file::row_before(before[i], after[j]))) {
            note(before[i++]);
        } else if (i == before.size() || index_file::row_before(after[j], before[i])) {
            note(after[j++]);
        } else {
            const IndexRow& a = before[i++];
            const IndexRow& b = after[j++];
            if (a.mode != b.mode || a.flags != b.flags || a.id != b.id) note(b);
        }
    }
    IndexDelta delta{std::nullopt, conflicts};
    // 200 changed paths are still listed; with 201 the list stays unset and the receiver reloads
    // the whole index.
    if (changed.size() <= kMaxEventPaths) delta.index_paths = index_file::paths_as_text(changed);
    return delta;
}

IndexDelta index_delta(IndexBaseline& baseline, const std::filesystem::path& index_file) {
    // This runs on the watcher's own thread: a read that throws must end in
    // an event that reloads everything, never in a thread gone quiet.
    try {
        if (auto* light = std::get_if<LightBaseline>(&baseline)) return light_delta(*light, index_file);
        return full_delta(std::get<FullBaseline>(baseline), index_file);
    } catch (const std::exception& e) {
        // The exception may have come halfway through, so the baseline is dropped rather than
        // compared with later.
        if (auto* light = std::get_if<LightBaseline>(&baseline)) light->have = false;
        else std::get<FullBaseline>(baseline).rows.reset();
        return unreadable(git_core::EngineError::other(e.what()));
    }
}

void index_unreadable(const git_core::EngineError& error) {
    // Shared by the whole process: a failure in one repository also uses up the warning for the
    // others.
    static std::once_flag warned;
    std::string text = error.message();
    std::call_once(warned, [&] {
        platform::log::event(kTarget, platform::log::Level::warn,
                             "the index could not be read: its changes reload the lists in full", {{"error", text}});
    });
    platform::log::event(kTarget, platform::log::Level::debug, "the index could not be read", {{"error", text}});
}

std::optional<RepoChanged> take_changes(ChangeSet& changes, const std::string& repo) {
    if (changes.empty()) return std::nullopt;
    RepoChanged event;
    event.repo = repo;
    if (changes.has(ChangedArea::refs)) event.kinds.emplace_back("refs");
    if (changes.has(ChangedArea::index)) event.kinds.emplace_back("index");
    if (changes.has(ChangedArea::worktrees)) event.kinds.emplace_back("worktrees");
    if (changes.has(ChangedArea::status)) event.kinds.emplace_back("status");
    // A full set sends no paths even if some were recorded before it became full. Otherwise they
    // leave sorted and without duplicates, as the std::set holds them.
    if (!changes.full) event.paths.assign(changes.paths.begin(), changes.paths.end());
    changes = ChangeSet{};
    return event;
}

std::expected<void, CommandError> emit(shell::EventSink* sink, const RepoChanged& event) {
    if (!sink) return std::unexpected(CommandError::internal("no event sink is attached"));
    try {
        sink->emit("repo:changed", to_json(event));
    } catch (const std::exception& e) {
        // A root that is not valid UTF-8 cannot be written as JSON.
        return std::unexpected(CommandError::internal(e.what()));
    }
    return {};
}

Emit emitter(std::shared_ptr<shell::EventSink> sink) {
    // The callback owns a share of the sink, which therefore lives at least as long as the loop
    // that calls it.
    return [sink = std::move(sink)](const RepoChanged& event) {
        auto sent = emit(sink.get(), event);
        if (!sent) {
            platform::log::event(kEmitTarget, platform::log::Level::warn, "repo:changed could not be emitted",
                                 {{"error", fmt::format("{} ({})", sent.error().message, sent.error().code)}});
        }
    };
}

namespace {

class Loop {
public:
    // index_file_ is built from in_, not from the moved-from parameter, so in_ must stay declared
    // before it.
    explicit Loop(LoopInput in) : in_(std::move(in)), index_file_(in_.context.git_dir / "index") {
        repo_ = in_.context.root.string();
    }

    void run() {
        std::vector<platform::FsNotification> batch;
        for (;;) {
            // The role is polled here so that the baseline is only ever replaced on this thread.
            // The new light baseline is empty, so the next index change reports everything once.
            if (in_.folder_role->load() && std::holds_alternative<FullBaseline>(in_.baseline))
                in_.baseline = LightBaseline{};
            // A deadline already passed gives a zero wait, never a negative one.
            auto timeout = deadline_ ? std::max(Clock::duration::zero(), *deadline_ - Clock::now())
                                     : Clock::duration(kIdleWait);
            batch.clear();
            // Changes still being gathered are dropped on close, without a last event.
            if (in_.fs->wait(timeout, batch) == platform::FsWatcher::WaitEnd::closed) return;
            for (const auto& n : batch) handle(n);
            // Set only when no window is open: after a first change at 0 ms, another at 100 ms
            // leaves the deadline at 150 ms and the next wait at about 50 ms.
            if (!deadline_ && !changes_.empty()) deadline_ = Clock::now() + kWindow;
            if (deadline_ && Clock::now() >= *deadline_) flush();
        }
    }

private:
    void handle(const platform::FsNotification& n) {
        if (const auto* ev = std::get_if<platform::FsEvent>(&n)) {
            // flush() reads the index itself, so counting reads as changes could make the loop
            // wake itself.
            if (ev->kind == platform::FsEventKind::access) return;
            if (ev->rescan) {
                changes_.reload_all();
                return;
            }
            for (const auto& p : ev->paths) classify(changes_, in_.context, p);
            return;
        }
        const auto& err = std::get<platform::FsError>(n);
        if (err.kind == platform::FsErrorKind::watch_limit) {
            // One warning and one full reload per loop; further limit errors are ignored.
            if (limit_warned_) return;
            limit_warned_ = true;
            platform::log::event(kTarget, platform::log::Level::warn,
                                 "a folder is not watched: changes in it will not be detected",
                                 {{"error", err.text()}});
            changes_.reload_all();
            return;
        }
        platform::log::event(kTarget, platform::log::Level::warn, "watcher error", {{"error", err.text()}});
    }

    void flush() {
        // Cleared first, so that the next recorded change opens a window of its own.
        deadline_.reset();
        auto event = take_changes(changes_, repo_);
        if (!event) return;
        if (std::find(event->kinds.begin(), event->kinds.end(), "index") != event->kinds.end()) {
            IndexDelta delta = index_delta(in_.baseline, index_file_);
            event->index_paths = std::move(delta.index_paths);
            event->conflicts_changed = delta.conflicts_changed;
        }
        in_.emit(*event);
    }

    LoopInput in_;
    std::filesystem::path index_file_;
    std::string repo_;
    ChangeSet changes_;
    std::optional<Clock::time_point> deadline_;
    bool limit_warned_ = false;
};

}  // namespace

void run_loop(LoopInput input) { Loop(std::move(input)).run(); }

}  // namespace app::watcher

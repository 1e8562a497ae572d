// Ahead/behind counts of local branches against their upstreams, by the
// comparison's walk: inline for a few branches, else spread over short-lived
// threads with handles of their own.
#include "git_core/walk/side_walk.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/refs/refs.hpp"
#include "git_core/repository/reopen.hpp"
#include "platform/threads.hpp"

#include <algorithm>
#include <limits>
#include <thread>

namespace git_core::refs {

namespace {

// A job that has an upstream. `job` is its index in the caller's list, which brings the counts
// back to the right row once the branches without an upstream have been left out.
struct Tracked {
    std::string upstream;
    std::size_t job;
    git_oid target;
};

std::uint32_t clamp32(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Answers one result per entry of `chunk`, in the same order, which the callers rely on to match
// counts to branches. The first error or a cancel gives up the whole chunk.
Result<std::vector<TrackingResult>> count_all(git_repository* repo, const std::vector<Tracked>& chunk,
                                              const cli::ReadCancelFlag& cancel, const RefFiles* files,
                                              objects::MappedFiles* shared) {
    std::vector<TrackingResult> out;
    out.reserve(chunk.size());
    walk::SideWalker walker(repo, shared);  // branches share most of their history
    for (const auto& t : chunk) {
        if (cancel.load()) return fail(Cancelled{});
        auto one = track_branch(walker, repo, t.upstream, t.target, cancel, files);
        if (!one) return fail(std::move(one.error()));
        out.push_back(std::move(*one));
    }
    return out;
}

// The body of one thread: it opens the repository anew rather than sharing the caller's handle,
// then counts its chunk as the inline path does.
Result<std::vector<TrackingResult>> track_chunk(const std::filesystem::path& git_dir,
                                                const std::optional<std::filesystem::path>& work_tree,
                                                const std::vector<Tracked>& chunk, const cli::ReadCancelFlag& cancel,
                                                const RefFiles* files, objects::MappedFiles* shared) {
    auto opened = reopen_repository(git_dir, work_tree);
    if (!opened) return fail(std::move(opened.error()));
    git2::Repo repo(*opened);
    return count_all(repo.get(), chunk, cancel, files, shared);
}

Result<std::vector<TrackingResult>> count_on_threads(git_repository* repo, const std::vector<Tracked>& tracked,
                                                     const cli::ReadCancelFlag& cancel, const RefFiles* files,
                                                     objects::MappedFiles* shared) {
    // hardware_concurrency may answer 0 when the number is unknown; one thread is used then, which
    // also keeps the division below from dividing by zero.
    unsigned hw = std::thread::hardware_concurrency();
    std::size_t threads = std::min<std::size_t>(hw == 0 ? 1 : hw, kMaxTrackingThreads);
    // Rounded up so that no more than `threads` chunks come out: 20 branches on 8 threads give a
    // size of 3, so six chunks of 3 and a last one of 2.
    std::size_t size = std::max<std::size_t>(1, (tracked.size() + threads - 1) / threads);
    std::filesystem::path git_dir = git_repository_path(repo);
    std::optional<std::filesystem::path> work_tree;
    // A bare repository has no working directory, and work_tree then stays empty.
    if (const char* wd = git_repository_workdir(repo)) work_tree = wd;

    using Answer = Result<std::vector<TrackingResult>>;
    // All chunks are cut before the first thread starts. The threads hold references to the
    // elements, and growing the vector later could move them.
    std::vector<std::vector<Tracked>> chunks;
    for (std::size_t at = 0; at < tracked.size(); at += size)
        chunks.emplace_back(tracked.begin() + at, tracked.begin() + std::min(at + size, tracked.size()));

    std::vector<platform::JoinHandle<Answer>> running;
    std::optional<EngineError> start_failure;
    for (const auto& chunk : chunks) {
        auto started = platform::spawn_with_result(
            platform::ThreadSpec{}, [&git_dir, &work_tree, &chunk, &cancel, files, shared] {
                return track_chunk(git_dir, work_tree, chunk, cancel, files, shared);
            });
        if (!started) {
            // No more threads are started after a failure, but those already running are still
            // joined below, as they refer to locals of this function.
            start_failure = EngineError::other("a tracking thread could not start: " + started.error().message());
            break;
        }
        running.push_back(std::move(*started));
    }
    std::vector<TrackingResult> out;
    std::optional<EngineError> first_error = start_failure;
    // Joining in starting order keeps `out` lined up with `tracked`. After an error the loop goes
    // on joining and merely ignores the answers, so the error reported is the first in chunk
    // order, or the failure to start.
    for (auto& handle : running) {
        std::optional<Answer> answer = handle.join();
        if (first_error) continue;
        if (!answer) first_error = EngineError::other("a tracking thread ended without its counts");
        else if (!*answer) first_error = std::move(answer->error());
        else
            for (auto& r : **answer) out.push_back(std::move(r));
    }
    if (first_error) return fail(std::move(*first_error));
    return out;
}

}  // namespace

std::string upstream_short_name(std::string_view full) {
    // 13 and 11 are the lengths of the prefixes: "refs/remotes/origin/main" becomes "origin/main",
    // and "refs/heads/main" becomes "main".
    if (full.starts_with("refs/remotes/")) return std::string(full.substr(13));
    if (full.starts_with("refs/heads/")) return std::string(full.substr(11));
    return std::string(full);
}

Result<TrackingResult> track_branch(walk::SideWalker& walker, git_repository* repo, const std::string& upstream,
                                    const git_oid& local, const cli::ReadCancelFlag& cancel, const RefFiles* files) {
    TrackingResult out;
    // Set before the upstream is looked up, so a configured upstream that no longer exists is
    // still named, with ahead and behind both left empty.
    out.upstream = upstream_short_name(upstream);
    // From the files already read where they tell: libgit2's lookup of a
    // packed upstream would load the whole of packed-refs.
    RefLookup found = files ? files->find(upstream) : RefLookup{};
    if (found.kind == RefLookup::Kind::absent) return out;
    Result<std::optional<RefTarget>> target = std::optional<RefTarget>();
    if (found.kind == RefLookup::Kind::direct) {
        target = read_target(repo, &found.id, upstream);
    } else {
        // Reached without `files` and for any lookup answer other than absent or direct;
        // ref_target then follows a symbolic upstream.
        git2::Reference ref;
        int rc = git_reference_lookup(ref.out(), repo, upstream.c_str());
        if (rc == GIT_ENOTFOUND) return out;
        if (rc != 0) return fail(EngineError::other(git2::last_message()));
        target = ref_target(repo, ref.get());
    }
    if (!target) return fail(std::move(target.error()));
    if (!*target) return out;
    auto sides = walker.walk(local, (*target)->target, cancel);
    if (!sides) return fail(std::move(sides.error()));
    // Side a is the local branch and side b the upstream: 2 commits only on the branch and 5 only
    // on the upstream give ahead 2 and behind 5.
    out.ahead = clamp32(sides->only_a);
    out.behind = clamp32(sides->only_b);
    return out;
}

// The answer has one entry per job in the order of `jobs`; a branch without an upstream in the
// table keeps an entry with all fields empty.
Result<std::vector<TrackingResult>> track_branches(git_repository* repo, const std::vector<TrackingJob>& jobs,
                                                   const cli::ReadCancelFlag& cancel, const RefFiles* files,
                                                   objects::MappedFiles* shared) {
    auto table = upstream_table(repo, cancel);
    if (!table) return fail(std::move(table.error()));
    std::vector<Tracked> tracked;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (auto it = table->find(jobs[i].full_name); it != table->end())
            tracked.push_back({it->second, i, jobs[i].target});

    std::vector<TrackingResult> answer(jobs.size());
    // 15 tracked branches are still counted here on the caller's handle; the 16th brings in the
    // threads.
    auto counted = tracked.size() <= kInlineTracking ? count_all(repo, tracked, cancel, files, shared)
                                                     : count_on_threads(repo, tracked, cancel, files, shared);
    if (!counted) return fail(std::move(counted.error()));
    for (std::size_t i = 0; i < tracked.size(); ++i) answer[tracked[i].job] = std::move((*counted)[i]);
    return answer;
}

}  // namespace git_core::refs

#include "git_core/libgit2/startup.hpp"

#include "git_core/libgit2/map_guard.hpp"
#include "git_core/libgit2/open_guard.hpp"

#include "platform/threads.hpp"

#include <git2.h>

#include <mutex>
#include <string>
#include <vector>

namespace git_core {
namespace {
// Set on the thread that runs libgit2's start-up, while it runs.
thread_local bool starting_libgit2 = false;
void* next_parse_slot = nullptr;
}  // namespace

}  // namespace git_core

// libgit2 built over mbedTLS parses the whole system certificate bundle in
// git_libgit2_init: two thirds of the instructions of a status run of the
// command-line tool, and every command waits for that start-up. libgit2 never
// talks to a remote here (fetch, pull and push run git), so its start-up gets
// an empty set of trusted roots: were its TLS ever used, verification would
// fail closed. Every other call reaches mbedTLS unchanged. The executable's
// definition comes first in the lookup of libgit2's call; a libgit2 over
// another TLS library never calls it. Named in cmake/window_exports.map and
// cmake/check_exports.cmake, as every such definition must be.
TALVORU_INTERPOSER int mbedtls_x509_crt_parse_file(void* chain, const char* path) {
    if (git_core::starting_libgit2) return 0;
    using Parse = int (*)(void*, const char*);
    const auto next = reinterpret_cast<Parse>(
        git_core::next_definition(git_core::next_parse_slot, "mbedtls_x509_crt_parse_file"));
    return next ? next(chain, path) : -1;
}

namespace git_core {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        guard_libgit2_opens();
        guard_libgit2_maps();
        starting_libgit2 = true;
        git_libgit2_init();
        starting_libgit2 = false;
        // Keep libgit2's own extensions and add the one git writes for
        // per-worktree config.
        git_strarray current{};
        std::vector<std::string> names;
        if (git_libgit2_opts(GIT_OPT_GET_EXTENSIONS, &current) == 0) {
            for (size_t i = 0; i < current.count; ++i) names.emplace_back(current.strings[i]);
            git_strarray_dispose(&current);
        }
        names.emplace_back("worktreeconfig");
        std::vector<const char*> raw;
        for (const auto& n : names) raw.push_back(n.c_str());
        git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, raw.data(), raw.size());
        // git does not re-hash objects it reads; libgit2 does by default,
        // which costs a SHA-1 of every blob and tree a diff or walk reads.
        git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    });
}

platform::Thread warm_up_libgit2() {
    auto started = platform::spawn_thread({.name = "libgit2-init"}, [] { ensure_libgit2(); });
    // Not started: the first user initialises libgit2 itself.
    return started ? std::move(*started) : platform::Thread{};
}

}  // namespace git_core

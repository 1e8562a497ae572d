#include "git_core/libgit2/startup.hpp"

#include "platform/threads.hpp"

#include <git2.h>

#include <mutex>
#include <string>
#include <vector>

namespace git_core {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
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

void warm_up_libgit2() {
    auto started = platform::spawn_thread({.name = "libgit2-init"}, [] { ensure_libgit2(); });
    if (started) started->detach();
    // Not started: the first user initialises libgit2 itself.
}

}  // namespace git_core

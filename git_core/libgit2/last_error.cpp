/*
 * Copies libgit2's per-thread error record into owned values, because a later libgit2 call may
 * overwrite it. With no record the class is 0 and the text is the caller's fallback.
 */
#include "git_core/libgit2/last_error.hpp"

#include <git2.h>

namespace git_core {

namespace git2 {

std::optional<LastError> last_error() {
    const git_error* e = git_error_last();
    if (!e) return std::nullopt;
    LastError out{e->klass, std::nullopt};
    if (e->message) out.message = e->message;
    return out;
}

std::string last_message(std::string_view fallback) {
    auto e = last_error();
    return e && e->message ? *e->message : std::string(fallback);
}

}  // namespace git2

Git2Failure Git2Failure::last(int code, std::string_view fallback) {
    auto e = git2::last_error();
    return {code, e ? e->klass : 0, e && e->message ? *e->message : std::string(fallback)};
}

}  // namespace git_core

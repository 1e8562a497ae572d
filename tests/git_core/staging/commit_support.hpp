// The environment that commit tests give the back end's own git runs: the
// fixture's identity and dates and no user or system config, so a commit made
// by the back end and one made by the fixture's git are byte for byte alike.
#pragma once

#include "tests/fixtures/fixtures.hpp"
#include "tests/fixtures/scoped_env.hpp"

#include <string>

namespace commit_test {

using fixtures::ScopedEnv;

// Config isolation only: identity comes from the repository's config.
struct IsolatedConfig : ScopedEnv {
    IsolatedConfig()
        : ScopedEnv({{"GIT_CONFIG_GLOBAL", "/dev/null"},
                     {"GIT_CONFIG_NOSYSTEM", "1"},
                     {"GIT_AUTHOR_NAME", std::nullopt},
                     {"GIT_AUTHOR_EMAIL", std::nullopt},
                     {"GIT_AUTHOR_DATE", std::nullopt},
                     {"GIT_COMMITTER_NAME", std::nullopt},
                     {"GIT_COMMITTER_EMAIL", std::nullopt},
                     {"GIT_COMMITTER_DATE", std::nullopt}}) {}
};

// What fixtures::git runs with.
struct FixtureIdentity : ScopedEnv {
    FixtureIdentity() : ScopedEnv(fixtures::git_env()) {}
};

inline std::string chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace commit_test

// Remotes whose URL names git's "fd" or "ext" transport: fetch, pull and
// push end at once with git's refusal, instead of waiting for descriptors
// nobody hands git (until the deadline) or running the URL's command.
#include "git_core/remotes/fetch.hpp"
#include "git_core/remotes/pull.hpp"
#include "git_core/remotes/push.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

using namespace git_core;

namespace {

TEST(SyncTransports, FdAndExtRemotesAreRefusedAtOnce) {
    fixtures::TestRepo repo;
    repo.commit("base");
    repo.git({"remote", "add", "fdr", "fd::3"});
    repo.git({"remote", "add", "extr", "ext::sh -c true"});
    repo.git({"config", "protocol.ext.allow", "always"});  // refused all the same
    repo.git({"config", "url.fd::4.insteadOf", "hidden:"});
    repo.git({"remote", "add", "hidden", "hidden:x"});
    auto handle = open_repository(repo.root());
    ASSERT_TRUE(handle);
    cli::GitProgram git;
    const auto prompts = cli::Prompts::Never;
    auto fetch = [&](std::optional<std::string> remote) {
        return [&, remote](const cli::CancelFlag& cancel) -> std::optional<EngineError> {
            auto r = remotes::fetch(
                git, **handle, remote, false, prompts, [](std::string_view) {}, cancel);
            return r ? std::nullopt : std::optional(r.error());
        };
    };
    struct Case {
        std::string name;
        std::function<std::optional<EngineError>(const cli::CancelFlag&)> run;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"fetch fd", fetch("fdr"), "transport 'fd' not allowed"},
        {"fetch ext", fetch("extr"), "transport 'ext' not allowed"},
        {"fetch through insteadOf", fetch("hidden"), "transport 'fd' not allowed"},
        {"fetch all", fetch(std::nullopt), "not allowed"},
        {"push fd",
         [&](const cli::CancelFlag& cancel) -> std::optional<EngineError> {
             remotes::PushRequest request;
             request.remote = "fdr";
             request.branch = "main";
             auto r = remotes::push(
                 git, **handle, request, prompts, [](std::string_view) {}, cancel);
             return r ? std::nullopt : std::optional(r.error());
         },
         "transport 'fd' not allowed"},
        {"pull fd",
         [&](const cli::CancelFlag& cancel) -> std::optional<EngineError> {
             remotes::PullRequest request;
             request.remote = "fdr";
             request.branch = "main";
             cli::CancelFlag no_deadline{false};
             auto r = remotes::pull(
                 git, **handle, request, prompts, [](std::string_view) {}, cancel, no_deadline);
             return r ? std::nullopt : std::optional(r.error());
         },
         "transport 'fd' not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli::CancelFlag cancel{false};
        auto run = std::async(std::launch::async, [&] { return c.run(cancel); });
        const bool ended = fixtures::eventually(
            [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        cancel = true;  // a run left waiting ends here and fails below
        auto error = run.get();
        EXPECT_TRUE(ended) << "git waited";
        ASSERT_TRUE(error.has_value());
        ASSERT_TRUE(error->is<GitFailed>()) << error->message();
        EXPECT_NE(error->as<GitFailed>()->message.find(c.refusal), std::string::npos) << error->message();
        // The failure names the command line as asked, without the refusing options.
        EXPECT_EQ(error->as<GitFailed>()->command.rfind(c.name.starts_with("push") ? "push" : "fetch", 0), 0u)
            << error->as<GitFailed>()->command;
    }
}

}  // namespace

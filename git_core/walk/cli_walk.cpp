#include "git_core/walk/cli_walk.hpp"

#include "git_core/cli/command.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/cli/streaming.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/walk/rows.hpp"
#include "git_core/walk/scope.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"
#include "platform/process.hpp"

#include <fmt/format.h>
#include <git2.h>

#include <cctype>

namespace git_core::cli_walk {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::cli_walk";
using Clock = std::chrono::steady_clock;

// What a receive with a deadline reports.
enum class Got { message, timeout, ended };

Got receive_until(cli::detail::LineQueue& q, Clock::time_point deadline, cli::LineMessage& out) {
    std::unique_lock lock(q.mutex);
    bool woke = q.changed.wait_until(lock, deadline, [&] { return !q.items.empty() || !q.sender_alive; });
    if (!woke) return Got::timeout;
    if (q.items.empty()) return Got::ended;
    out = std::move(q.items.front());
    q.items.pop_front();
    lock.unlock();
    q.changed.notify_all();
    return Got::message;
}

std::string libgit2_error_text(int code) {
    auto e = git2::last_error();
    std::string text = e && e->message ? *e->message : "unknown error";
    if (e) text += fmt::format("; class={} ({})", e->klass, e->klass);
    text += fmt::format("; code={} ({})", code, code);
    return text;
}

// The first longest run of hexadecimal digits that is 7 to 40 long.
std::string first_object_id(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t len = i - start;
        if (len >= 7 && len <= 40) return std::string(text.substr(start, len));
    }
    return "unknown";
}

class RevListWalk final : public walk::WalkEngine {
public:
    struct Parts {
        filter::CommitFilter filter;
        walk::LabelMap labels;
        walk::OwnedRepo repo;
        std::uint32_t page_size = 1;
        std::string command_text;
    };
    explicit RevListWalk(Parts parts) : p_(std::move(parts)) {}
    ~RevListWalk() override { drop_runner(); }

    void attach(platform::Child child, std::shared_ptr<cli::detail::LineQueue> queue, cli::LineReceiver receiver,
                platform::Thread writer, platform::JoinHandle<cli::ReadResult> error, platform::Thread reader) {
        child_.emplace(std::move(child));
        queue_ = std::move(queue);
        receiver_.emplace(std::move(receiver));
        writer_ = std::move(writer);
        error_ = std::move(error);
        reader_ = std::move(reader);
        finished_ = false;
    }
    void mark_finished() { finished_ = true; }

    Result<walk::EnginePage> next_page(const walk::Cancel& cancel) override {
        platform::log::Span span(kTarget, "next_page");
        if (deferred_) {
            EngineError e = std::move(*deferred_);
            deferred_.reset();
            return fail(std::move(e));
        }
        if (finished_) return walk::EnginePage{{}, true};
        std::vector<walk::CommitRow> rows;
        rows.reserve(p_.page_size);
        std::optional<Clock::time_point> first_row;
        for (;;) {
            if (cancel.load()) {
                drop_runner();
                return fail(Cancelled{});
            }
            cli::LineMessage message;
            Got got = receive_until(*queue_, Clock::now() + kSilence, message);
            if (got == Got::timeout) {
                if (first_row && Clock::now() - *first_row >= kPageAge) return walk::EnginePage{std::move(rows), finished_};
                continue;
            }
            if (got == Got::ended) {
                auto ok = finish_child();
                if (ok) return walk::EnginePage{std::move(rows), finished_};
                if (rows.empty()) return fail(std::move(ok.error()));
                deferred_ = std::move(ok.error());
                return walk::EnginePage{std::move(rows), true};
            }
            if (!message) return finish_with_error(std::move(rows), cli::run_failed(p_.command_text, message.error()));
            std::string_view line = trim(*message);
            if (line.empty()) continue;
            git_oid id;
            if (int rc = git_oid_fromstrn(&id, line.data(), line.size()); rc != 0)
                return finish_with_error(std::move(rows),
                                         cli::run_failed(p_.command_text, fmt::format("unexpected rev-list output {}: {}",
                                                                                      line, libgit2_error_text(rc))));
            git_commit* commit = nullptr;
            if (int rc = git_commit_lookup(&commit, p_.repo.get(), &id); rc != 0)
                return finish_with_error(std::move(rows), git2::object_error(oid_text(id), rc));
            bool keep = filter::matches(p_.filter, commit);
            if (keep) rows.push_back(walk::build_row(commit, p_.labels));
            git_commit_free(commit);
            if (!keep) continue;
            if (!first_row) first_row = Clock::now();
            if (rows.size() >= p_.page_size) return walk::EnginePage{std::move(rows), finished_};
        }
    }

private:
    Result<walk::EnginePage> finish_with_error(std::vector<walk::CommitRow> rows, EngineError error) {
        drop_runner();
        if (rows.empty()) return fail(std::move(error));
        deferred_ = std::move(error);
        return walk::EnginePage{std::move(rows), true};
    }

    Result<void> finish_child() {
        finished_ = true;
        platform::Child child = std::move(*child_);
        child_.reset();
        auto status = child.wait();
        receiver_.reset();
        if (writer_.joinable()) writer_.join();
        if (reader_.joinable()) reader_.join();
        std::string error_text;
        if (error_.joinable())
            if (auto r = error_.join(); r && *r) error_text = **r;
        if (!status) return fail(cli::run_failed(p_.command_text, platform::os_error_text(status.error())));
        if (status->success()) return {};
        return fail(exit_error(p_.command_text, status->code, error_text));
    }

    void drop_runner() {
        if (child_) {
            cli::start_abort_thread(std::move(*child_));
            child_.reset();
        }
        receiver_.reset();
        writer_.detach();
        reader_.detach();
        error_.detach();
        finished_ = true;
    }

    Parts p_;
    std::optional<platform::Child> child_;
    std::shared_ptr<cli::detail::LineQueue> queue_;
    std::optional<cli::LineReceiver> receiver_;
    platform::Thread writer_;
    platform::JoinHandle<cli::ReadResult> error_;
    platform::Thread reader_;
    std::optional<EngineError> deferred_;
    bool finished_ = true;
};

}  // namespace

std::vector<std::string> rev_list_args(walk::WalkOrder order, const std::vector<std::string>& paths) {
    std::vector<std::string> args{"rev-list", "--stdin"};
    if (order == walk::WalkOrder::DateTopo) args.emplace_back("--date-order");
    args.emplace_back("--");
    for (const std::string& path : paths)
        if (!path.empty()) args.push_back(fmt::format(":(literal){}", path));
    return args;
}

std::string stdin_text(const walk::ScopeTips& tips) {
    std::string text;
    text.reserve(tips.tips.size() * 41 + 42);
    for (const git_oid& tip : tips.tips) text += oid_text(tip) + "\n";
    if (tips.excluded) text += "^" + oid_text(*tips.excluded) + "\n";
    return text;
}

EngineError exit_error(std::string_view command_text, std::optional<std::int32_t> code, std::string_view error_output) {
    std::string lower(error_output);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("corrupt") != std::string::npos || lower.find("bad object") != std::string::npos ||
        lower.find("missing") != std::string::npos)
        return CorruptObject{first_object_id(error_output), std::string(trim(error_output))};
    return GitFailed{code, std::string(command_text), std::string(error_output)};
}

Result<std::unique_ptr<walk::WalkEngine>> start(const cli::GitProgram& git, const Repository& repository,
                                                const walk::WalkRequest& request, const walk::Cancel& cancel) {
    const std::vector<std::string> no_paths;
    const auto& paths = request.filter ? request.filter->paths : no_paths;
    platform::log::Span span(kTarget, "cli_walk::start", {{"paths", cli::args_field(paths)}});
    filter::CommitFilter compiled = filter::compile(request.filter.value_or(filter::WalkFilter{}));

    auto repo = refs::reopen_locked(repository);
    if (!repo) return fail(repo.error());
    auto list = refs::tip_commits(repo->get(), cancel, false);
    if (!list) return fail(list.error());
    auto head = refs::head_commit(repo->get());
    if (!head) return fail(head.error());
    walk::LabelMap labels = refs::label_map(*list, *head);
    auto tips = refs::scope_tips(repo->get(), request.scope, cancel);
    if (!tips) return fail(tips.error());

    std::vector<std::string> args = rev_list_args(request.order, paths);
    std::string command_text = fmt::format("{}", fmt::join(args, " "));
    auto engine = std::make_unique<RevListWalk>(RevListWalk::Parts{
        .filter = std::move(compiled),
        .labels = std::move(labels),
        .repo = std::move(*repo),
        .page_size = walk::clamp_page_size(request.page_size),
        .command_text = command_text,
    });
    if (tips->tips.empty()) {
        engine->mark_finished();
        return std::unique_ptr<walk::WalkEngine>(std::move(engine));
    }

    cli::GitCommand command = cli::git_command(git, repository.root(), args);
    cli::prepare_command(command);
    auto spawn = cli::spawn_request(command);
    if (!spawn) return fail(cli::could_not_start_git(command_text, spawn.error()));
    spawn->in = spawn->out = spawn->err = platform::Stdio::pipe;
    auto spawned = platform::spawn(*spawn);
    if (!spawned) return fail(cli::could_not_start_git(command_text, spawned.error()));
    platform::Child child = std::move(*spawned);
    platform::Fd in = child.take_stdin(), out = child.take_stdout(), err = child.take_stderr();
    auto abandon = [&](EngineError e) -> Result<std::unique_ptr<walk::WalkEngine>> {
        cli::start_abort_thread(std::move(child));
        return fail(std::move(e));
    };
    if (!in) return abandon(cli::missing_pipe(command_text, "input"));
    if (!out) return abandon(cli::missing_pipe(command_text, "output"));
    if (!err) return abandon(cli::missing_pipe(command_text, "error"));

    auto writer = cli::start_writer_thread({"talvoru-rev-list-in"}, std::move(in), stdin_text(*tips));
    if (!writer) return abandon(cli::long_lived_thread_error(command_text, "writer", writer.error()));
    auto error = cli::start_stderr_thread({"talvoru-rev-list-err"}, std::move(err));
    if (!error) return abandon(cli::long_lived_thread_error(command_text, "stderr", error.error()));
    auto queue = std::make_shared<cli::detail::LineQueue>();
    queue->capacity = cli::kLineChannelCapacity;
    auto reader = cli::start_reader_thread({"talvoru-rev-list"}, std::move(out), cli::LineSender(queue));
    if (!reader) return abandon(cli::long_lived_thread_error(command_text, "reader", reader.error()));
    engine->attach(std::move(child), queue, cli::LineReceiver(queue), std::move(*writer), std::move(*error),
                   std::move(*reader));
    return std::unique_ptr<walk::WalkEngine>(std::move(engine));
}

}  // namespace git_core::cli_walk

/*
 * Pages through commit history by reading ids from a running "git rev-list" and turning them into
 * rows through libgit2. start resolves the scope to tips, builds the command line and the standard
 * input, and hands the child process to a RevListWalk. Its next_page pulls ids until a page is
 * full, has waited long enough or the child ends, applying the commit filter in this process. Ids
 * of kept rows are logged so page_again can rebuild an earlier page without git. An error that
 * arrives after some rows is held back and returned by the following call.
 */
#include "git_core/walk/cli_walk.hpp"

#include "git_core/cli/command.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/cli/streaming.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/walk/page_log.hpp"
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

// Has to run before another libgit2 call replaces the last error. Class and code are each printed
// twice, as in "code=-3 (-3)".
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
        // Runs outside the range are skipped whole. In "bad object deadbeef" the run "bad" is too
        // short and "deadbeef" is returned; a run of 64 digits is passed over, not cut to 40.
        if (len >= 7 && len <= 40) return std::string(text.substr(start, len));
    }
    return "unknown";
}

// One walk over one child process. finished_ means no more ids will come, ended_ that a page
// marked done was handed out, and deferred_ holds an error that still has to be reported. A new
// object counts as finished until attach gives it a child.
class RevListWalk final : public walk::WalkEngine {
public:
    struct Parts {
        filter::CommitFilter filter;
        walk::LabelMap labels;
        walk::OwnedRepo repo;
        std::uint32_t page_size = 1;
        // Used only to name the command in error values.
        std::string command_text;
    };
    explicit RevListWalk(Parts parts) : p_(std::move(parts)) {}
    ~RevListWalk() override { drop_runner(); }

    void attach(std::unique_ptr<cli::LongLivedGit> git) {
        git_ = std::move(git);
        finished_ = false;
    }
    void mark_finished() { finished_ = true; }

    Result<walk::EnginePage> next_page(const cli::ReadCancelFlag& cancel) override {
        platform::log::Span span(kTarget, "next_page");
        // Tested before ended_, because the page that carried the earlier rows was marked done and
        // set ended_. The caller therefore gets the rows, then the error, then empty done pages.
        if (deferred_) {
            EngineError e = std::move(*deferred_);
            deferred_.reset();
            return fail(std::move(e));
        }
        if (ended_) return walk::EnginePage{{}, true};
        log_.begin_page({});
        auto page = make_page(cancel);
        if (page) {
            log_.end_page();
            ended_ = page->done;
        }
        return page;
    }

    std::uint32_t pages_made() const override { return log_.pages(); }

    Result<walk::EnginePage> page_again(std::uint32_t index, const cli::ReadCancelFlag& cancel) override {
        // Rows are read anew from the logged ids, with the labels gathered at the start of the
        // walk. Only the last logged page of an ended walk is marked done.
        auto rows = log_.rows(
            index, [this](const git_oid& id) { return walk::read_row(p_.repo.get(), nullptr, id, p_.labels); }, cancel);
        if (!rows) return std::unexpected(std::move(rows.error()));
        return walk::EnginePage{std::move(*rows), ended_ && index + 1 == log_.pages()};
    }

private:
    // The next instalment: its rows are logged as they are taken.
    Result<walk::EnginePage> make_page(const cli::ReadCancelFlag& cancel) {
        // Also reached after a cancel or an error, so a stopped walk answers with an empty done
        // page and does not touch the released child.
        if (finished_) return walk::EnginePage{{}, true};
        std::vector<walk::CommitRow> rows;
        rows.reserve(p_.page_size);
        // Set when the first matching commit arrives, so time spent on commits the filter rejects
        // does not age the page.
        std::optional<Clock::time_point> first_row;
        for (;;) {
            if (cancel.load()) {
                // Cancelling ends the walk for good: the child is stopped and rows collected in
                // this call are discarded.
                drop_runner();
                return fail(Cancelled{});
            }
            // Waits in slices of kSilence so that the cancel flag is looked at even while git
            // prints nothing.
            auto received = git_->next_until(Clock::now() + kSilence);
            if (!received && received.error() == platform::RecvEnd::timeout) {
                // Page age is tested only when output pauses; a steady stream keeps filling the
                // page up to its size. With no rows yet, waiting goes on.
                if (first_row && Clock::now() - *first_row >= kPageAge)
                    return walk::EnginePage{std::move(rows), finished_};
                continue;
            }
            // Any other end means no more lines will come. The exit status then decides between a
            // normal last page and an error.
            if (!received) {
                auto ok = finish_child();
                if (ok) return walk::EnginePage{std::move(rows), finished_};
                if (rows.empty()) return fail(std::move(ok.error()));
                deferred_ = std::move(ok.error());
                return walk::EnginePage{std::move(rows), true};
            }
            cli::LineMessage& message = *received;
            if (!message) return finish_with_error(std::move(rows), cli::run_failed(p_.command_text, message.error()));
            std::string_view line = trim(*message);
            if (line.empty()) continue;
            git_oid id;
            if (int rc = git_oid_fromstrn(&id, line.data(), line.size()); rc != 0)
                return finish_with_error(
                    std::move(rows), cli::run_failed(p_.command_text, fmt::format("unexpected rev-list output {}: {}",
                                                                                  line, libgit2_error_text(rc))));
            git_commit* commit = nullptr;
            if (int rc = git_commit_lookup(&commit, p_.repo.get(), &id); rc != 0)
                return finish_with_error(std::move(rows), git2::object_error(oid_text(id), rc));
            bool keep = filter::matches(p_.filter, commit);
            // The row and its logged id must be added together, since page_again rebuilds the page
            // from the log.
            if (keep) {
                rows.push_back(walk::build_row(commit, p_.labels));
                log_.add_row(id, {});
            }
            // The handle is raw, so it is freed here for kept and rejected commits alike, after
            // its last use.
            git_commit_free(commit);
            if (!keep) continue;
            if (!first_row) first_row = Clock::now();
            // The child may still be running, so a full page is not marked done. With a page size
            // of 2 and exactly 2 matches, the first call returns both rows and the second an empty
            // done page.
            if (rows.size() >= p_.page_size) return walk::EnginePage{std::move(rows), finished_};
        }
    }

    // Stops the child, then keeps rows already read: they go out now and the error waits for the
    // next call. Without rows the error is returned at once.
    Result<walk::EnginePage> finish_with_error(std::vector<walk::CommitRow> rows, EngineError error) {
        drop_runner();
        if (rows.empty()) return fail(std::move(error));
        deferred_ = std::move(error);
        return walk::EnginePage{std::move(rows), true};
    }

    Result<void> finish_child() {
        // Set before the outcome is known, so a page returned after a clean exit is marked done.
        finished_ = true;
        cli::LongLivedGit::Ended end = git_->wait_end();
        git_.reset();
        // Taken from the end record, which outlives the child object released above.
        std::string error_text = end.messages.value_or(std::string());
        if (!end.status) return fail(cli::run_failed(p_.command_text, platform::os_error_text(end.status.error())));
        if (end.status->success()) return {};
        return fail(exit_error(p_.command_text, end.status->code, error_text));
    }

    // Dropping the child stops its process group.
    void drop_runner() {
        git_.reset();
        finished_ = true;
    }

    Parts p_;
    std::unique_ptr<cli::LongLivedGit> git_;
    std::optional<EngineError> deferred_;
    bool finished_ = true;
    bool ended_ = false;  // the instalment with done went out
    walk::PageLog log_{false};
};

}  // namespace

// Tips are not put on the command line but come through standard input, so their number does not
// run into the argument length limit.
std::vector<std::string> rev_list_args(walk::WalkOrder order, const std::vector<std::string>& paths) {
    std::vector<std::string> args{"rev-list", "--stdin"};
    if (order == walk::WalkOrder::DateTopo) args.emplace_back("--date-order");
    // Added even without paths, so that nothing after it can be read as a revision or an option.
    args.emplace_back("--");
    for (const std::string& path : paths)
        if (!path.empty()) args.push_back(fmt::format(":(literal){}", path));
    return args;
}

std::string stdin_text(const walk::ScopeTips& tips) {
    std::string text;
    // A tip takes 40 hex digits and a newline, 41 bytes; the excluded commit adds a leading "^",
    // making 42.
    text.reserve(tips.tips.size() * 41 + 42);
    for (const git_oid& tip : tips.tips) text += oid_text(tip) + "\n";
    if (tips.excluded) text += "^" + oid_text(*tips.excluded) + "\n";
    return text;
}

EngineError exit_error(std::string_view command_text, std::optional<std::int32_t> code, std::string_view error_output) {
    std::string lower(error_output);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Matching is done on a lowercased copy; the error values carry the original text. Output that
    // fits none of these words becomes GitFailed with the exit code.
    if (lower.find("corrupt") != std::string::npos || lower.find("bad object") != std::string::npos ||
        lower.find("missing") != std::string::npos)
        return CorruptObject{first_object_id(error_output), std::string(trim(error_output))};
    return GitFailed{code, std::string(command_text), std::string(error_output)};
}

Result<std::unique_ptr<walk::WalkEngine>> start(const cli::GitProgram& git, const Repository& repository,
                                                const walk::WalkRequest& request, const cli::ReadCancelFlag& cancel) {
    // Has to live as long as paths, which may refer to it.
    const std::vector<std::string> no_paths;
    const auto& paths = request.filter ? request.filter->paths : no_paths;
    platform::log::Span span(kTarget, "cli_walk::start", {{"paths", cli::args_field(paths)}});
    filter::CommitFilter compiled = filter::compile(request.filter.value_or(filter::WalkFilter{}));

    auto repo = refs::reopen_locked(repository);
    if (!repo) return fail(repo.error());
    auto refs = refs::walk_refs(repo->get(), request.scope, request.scope.index() <= 1, cancel);
    if (!refs) return fail(refs.error());
    // Refers into refs, so refs must stay alive until stdin_text has run. Moving the labels out
    // below leaves the tips untouched.
    const walk::ScopeTips& tips = refs->tips;

    std::vector<std::string> args = rev_list_args(request.order, paths);
    std::string command_text = fmt::format("{}", fmt::join(args, " "));
    auto engine = std::make_unique<RevListWalk>(RevListWalk::Parts{
        .filter = std::move(compiled),
        .labels = std::move(refs->labels),
        .repo = std::move(*repo),
        .page_size = walk::clamp_page_size(request.page_size),
        .command_text = command_text,
    });
    // With no tips there is nothing to walk, so no process is started and the first page is empty
    // and done.
    if (tips.tips.empty()) {
        engine->mark_finished();
        return std::unique_ptr<walk::WalkEngine>(std::move(engine));
    }

    auto child = cli::LongLivedGit::start(
        cli::git_command(git, repository.root(), args), command_text, stdin_text(tips),
        {"talvoru-rev-list-in", "talvoru-rev-list-err", "talvoru-rev-list"}, repository.thread_keeper());
    if (!child) return fail(std::move(child.error()));
    engine->attach(std::move(*child));
    return std::unique_ptr<walk::WalkEngine>(std::move(engine));
}

}  // namespace git_core::cli_walk

/*
 * Gathers what a commit form needs to know before the user commits: author, HEAD's commit,
 * template, operation in progress and prepared message. commit_context drives it, asking git
 * through short read runs where configuration and encoding matter, and libgit2 or the file system
 * for the rest. Failed runs for the author or HEAD end the call with an error, while an unusable
 * template or message file merely leaves its field empty. The parsing helpers outside the
 * anonymous namespace work on plain values, apart from any git run.
 */
#include "git_core/staging/commit_context.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/staging/head.hpp"
#include "git_core/repository/small_file.hpp"
#include "git_core/repository/operation_state.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"
#include "platform/process.hpp"

#include <git2.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace git_core::staging {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::staging";
constexpr std::string_view kTemplateUnreadable = "commit.template cannot be read";

using platform::log::Level;

// Words of valid UTF-8 text separated by runs of Unicode white space.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        // Steps by whole characters, because some Unicode blanks take several bytes and cannot be
        // recognised from one.
        std::size_t len = decode_utf8(text, i).length;
        std::string_view ch = text.substr(i, len);
        if (is_blank(ch)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            word.clear();
        } else {
            word += ch;
        }
        i += len;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The path is copied while the lock is held, since libgit2 owns the characters behind the pointer.
std::filesystem::path git_dir(const Repository& repo) {
    auto locked = repo.lock();
    const char* path = git_repository_path(locked.raw);
    return path ? std::filesystem::path(path) : std::filesystem::path();
}

Result<std::string> author(const cli::GitProgram& git, const Repository& repo, const cli::ReadCancelFlag& cancel) {
    // git works out the identity itself from environment and configuration, so this is the author
    // a commit would get. It fails when git can determine none.
    const cli::Args args{"var", "GIT_AUTHOR_IDENT"};
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, repo.root(), args, cancel); });
    if (!run) return fail(std::move(run.error()));
    auto judged = cli::finish_with_input(args, std::move(*run));
    if (!judged) return fail(std::move(judged.error()));
    return author_from_ident(lossy_utf8(judged->out));
}

Result<HeadCommit> head_commit(const cli::GitProgram& git, const Repository& repo, const cli::ReadCancelFlag& cancel) {
    // NUL separates the fields because ids and parent lists contain none, and the free-form
    // message comes last. --no-show-signature overrides a log.showSignature setting, whose output
    // would land in front of the id, and --encoding has git convert messages stored in another
    // encoding.
    const cli::Args args{"log", "-1", "--no-show-signature", "--encoding=UTF-8", "--format=%H%x00%P%x00%B"};
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, repo.root(), args, cancel); });
    if (!run) return fail(std::move(run.error()));
    auto judged = cli::finish_with_input(args, std::move(*run));
    if (!judged) return fail(std::move(judged.error()));
    return parse_head_log(judged->out);
}

std::optional<std::string> read_template_file(const std::filesystem::path& path) {
    SmallFile file = read_small_file(path);
    // An unreadable or oversized template is logged and then treated as absent, so it does not
    // keep the user from committing.
    switch (file.status) {
        case SmallFile::Status::ok: return lossy_utf8(file.content);
        case SmallFile::Status::unreadable:
            platform::log::event(kTarget, Level::warn, kTemplateUnreadable,
                                 {{"path", path_text(path)}, {"error", file.error}});
            return std::nullopt;
        case SmallFile::Status::too_large:
            platform::log::event(kTarget, Level::warn, "commit.template too large",
                                 {{"path", path_text(path)}, {"bytes", file.bytes}});
            return std::nullopt;
    }
    return std::nullopt;
}

// The configured template's text; a key that is not set is no event.
Result<std::optional<std::string>> commit_template(const cli::GitProgram& git, const Repository& repo,
                                                   const cli::ReadCancelFlag& cancel) {
    // --path has git expand a leading "~"; template_path deals with one that is still there
    // afterwards.
    auto run = cli::read_run([&] {
        return cli::run_git_cancellable(git, repo.root(), {"config", "--get", "--path", "commit.template"}, cancel);
    });
    if (!run) return fail(std::move(run.error()));
    // `git config --get` exits with 1 when the key is not set, which is the ordinary case and goes
    // unlogged. Other non-zero exits, such as for a broken configuration file, are logged but
    // still answer "no template".
    if (run->status == 1) return std::optional<std::string>();
    if (run->status != 0) {
        platform::log::event(kTarget, Level::warn, kTemplateUnreadable, {{"stderr", trim(run->err)}});
        return std::optional<std::string>();
    }
    std::string configured(trim(lossy_utf8(run->out)));
    if (configured.empty()) return std::optional<std::string>();
    return read_template_file(template_path(configured, home_folder(), repo.root()));
}

// The file's text when it is small enough and not blank.
std::optional<std::string> message_file(const std::filesystem::path& path) {
    SmallFile file = read_small_file(path);
    if (file.status != SmallFile::Status::ok) return std::nullopt;
    std::string text = lossy_utf8(file.content);
    // Only the end is trimmed; leading blank lines and indentation of the message stay.
    std::string_view kept = trim_end(text);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

}  // namespace

// git prints "Name <mail> 1700000000 +0100"; cutting after the first ">" leaves "Name <mail>".
// Without a ">" the whole text is kept, trimmed.
std::string author_from_ident(std::string_view ident_output) {
    std::size_t close = ident_output.find('>');
    std::string_view name = close == std::string_view::npos ? ident_output : ident_output.substr(0, close + 1);
    return std::string(trim(name));
}

// Output of "ID\0P1 P2\0Fix\n" gives the id, two parents and the message "Fix". A missing
// separator ends the parsing early, and the fields not reached keep their defaults. A root commit
// has an empty middle field and so no parents.
HeadCommit parse_head_log(std::string_view output) {
    std::string text = lossy_utf8(output);
    std::string_view rest = text;
    HeadCommit head;
    std::size_t first = rest.find('\0');
    std::string_view id = rest.substr(0, first);
    if (std::string_view t = trim(id); !t.empty()) head.id = std::string(t);
    if (first == std::string_view::npos) return head;
    rest.remove_prefix(first + 1);
    std::size_t second = rest.find('\0');
    head.parents = split_words(rest.substr(0, second));
    if (second == std::string_view::npos) return head;
    head.message = std::string(trim_end(rest.substr(second + 1)));
    return head;
}

std::optional<std::string> home_folder() {
    // The first variable that exists wins, even when its value is empty.
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (const char* value = std::getenv(name)) return lossy_utf8(value);
    }
    return std::nullopt;
}

// With home "/home/u" and root "/r", "~/t.txt" gives "/home/u/t.txt" and "t.txt" gives "/r/t.txt".
// An absolute path is returned as it is.
std::filesystem::path template_path(std::string_view configured, const std::optional<std::string>& home,
                                    const std::filesystem::path& root) {
    std::string path(configured);
    // "~name/..." is not home-relative: it stays as written and is taken as a path below the root,
    // as is "~/..." when no home folder is known.
    bool home_relative = !path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/' || path[1] == '\\');
    // Plain concatenation: the separator after "~" is kept as written.
    if (home_relative && home) path = *home + path.substr(1);
    std::filesystem::path p(path);
    if (p.is_absolute()) return p;
    return root / p;
}

// git keeps this file while a cherry-pick or revert of several commits has steps left. A file that
// cannot be examined counts as absent.
bool sequencer_todo(const std::filesystem::path& git_dir) {
    std::error_code ec;
    return std::filesystem::is_regular_file(git_dir / "sequencer" / "todo", ec);
}

RepositoryState repository_state(const Repository& repo) {
    auto locked = repo.lock();
    RepositoryState state;
    state.state = git_repository_state(locked.raw);
    // Read under the same lock as the state, since operation_names judges the two together.
    if (const char* dir = git_repository_path(locked.raw)) state.sequencer_todo = sequencer_todo(dir);
    return state;
}

OperationNames operation_names(const RepositoryState& state) {
    // The history operation is the summary's; the states it calls "none"
    // may still name something the commit box shows beside it.
    std::string operation(operation_kind_name(operation_kind_from_state(state.state)));
    switch (state.state) {
        case GIT_REPOSITORY_STATE_BISECT: return {operation, "bisect"};
        case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
        case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE: return {operation, "am"};
        case GIT_REPOSITORY_STATE_NONE:
            return {operation, state.sequencer_todo ? std::optional<std::string>("sequence") : std::nullopt};
        default: return {operation, std::nullopt};
    }
}

// A MERGE_MSG that is missing, blank, unreadable or too large falls through to SQUASH_MSG.
std::optional<std::string> prepared_message(const Repository& repo) {
    std::filesystem::path dir = git_dir(repo);
    if (auto merge = message_file(dir / "MERGE_MSG")) return merge;
    return message_file(dir / "SQUASH_MSG");
}

Result<CommitContext> commit_context(const cli::GitProgram& git, const Repository& repo,
                                     const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "commit_context");
    CommitContext context;

    auto who = author(git, repo, cancel);
    if (!who) return fail(std::move(who.error()));
    context.author = std::move(*who);

    // Must come before head_commit, because `git log` fails on a branch without commits. For such
    // a branch the three head fields keep their defaults.
    auto unborn = head_is_unborn(repo);
    if (!unborn) return fail(std::move(unborn.error()));
    context.unborn = *unborn;
    if (!context.unborn) {
        auto head = head_commit(git, repo, cancel);
        if (!head) return fail(std::move(head.error()));
        context.head = std::move(head->id);
        context.head_parents = std::move(head->parents);
        context.head_message = std::move(head->message);
    }

    // An error here means that the git run itself could not be carried out; an unset or unusable
    // template arrives as an empty optional.
    auto template_text = commit_template(git, repo, cancel);
    if (!template_text) return fail(std::move(template_text.error()));
    context.template_text = std::move(*template_text);

    OperationNames names = operation_names(repository_state(repo));
    context.operation = std::move(names.operation);
    context.other_operation = std::move(names.other);

    context.prepared_message = prepared_message(repo);
    return context;
}

}  // namespace git_core::staging

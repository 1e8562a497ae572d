/*
 * Merges every tip into every base with one git process and reduces its output to two sets of
 * tips. input_text writes one line per merge, read_answers decodes one record per merge, and
 * answer_sets maps the records back. Position is the only link between them: tips form the outer
 * loop and bases the inner one, in both the writer and the reader of that order. A run that ends
 * early still counts for the tips it got through.
 */
#include "git_core/cleanup/merge_check.hpp"

#include "git_core/cleanup/check_folder.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

#include <mutex>

namespace git_core::cleanup {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::cleanup";

std::string input_text(const std::vector<CleanupBase>& bases, const std::vector<std::string>& tips) {
    std::string text;
    // Per merge: two ids of 40 characters, a space and a newline make 82. Longer ids would only
    // make the string grow again.
    text.reserve(82 * bases.size() * tips.size());
    for (const auto& tip : tips)
        for (const auto& base : bases) {
            text += base.tip;
            text += ' ';
            text += tip;
            text += '\n';
        }
    return text;
}

// The folder for this check, after the once-per-process sweep of old ones.
Result<std::filesystem::path> check_folder() {
    auto parent = user_temp_folder();
    // Returns before call_once, so a failure here leaves the sweep to a later call.
    if (!parent) return fail(std::move(parent.error()));
    static std::once_flag swept;
    std::call_once(swept, [&] { sweep_check_folders(*parent, std::chrono::system_clock::now()); });
    return create_check_folder(*parent);
}

}  // namespace

cli::Args merge_check_args(const std::vector<std::string>& driver_keys) {
    cli::Args args;
    for (const auto& key : driver_keys) {
        // `-c` is an option of git itself and must come before `merge-tree`. The key
        // "merge.foo.driver" gives "merge.foo.driver=exit 1", a command that fails and so marks
        // the file as conflicted.
        args.push_back("-c");
        args.push_back(key + "=exit 1");
    }
    // `--no-messages` leaves out the section after the paths, on which read_answers relies to find
    // the end of a record. Without `--allow-unrelated-histories`, a pair with no common ancestor
    // would end git and leave the later merges unanswered.
    for (const char* a : {"-c", "merge.union.driver=exit 1", "merge-tree", "--stdin", "--name-only", "--no-messages",
                          "--allow-unrelated-histories"})
        args.push_back(a);
    return args;
}

std::string alternates_entry(std::string_view path) {
    if (path.find(':') == std::string_view::npos && !path.starts_with('"')) return std::string(path);
    std::string out = "\"";
    for (char c : path) {
        // Inside quotes, a backslash or quote needs a backslash: /a:b"c becomes "/a:b\"c". A path
        // with a backslash but no colon or leading quote is returned unchanged above.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A record is a status, a tree id and any conflicted paths, each ended by NUL, then one more NUL.
// The search text drops the last NUL, so a complete clean record, 1 NUL T NUL NUL, is read as 1
// NUL T NUL and accepted. Cut one byte earlier it becomes 1 NUL T, finds no end for the tree and
// is dropped.
std::vector<MergeTreeAnswer> read_answers(std::string_view out) {
    std::vector<MergeTreeAnswer> answers;
    // Whatever follows the last NUL belongs to a record git was still printing.
    std::size_t last_nul = out.rfind('\0');
    if (last_nul == std::string_view::npos) return answers;
    const std::string_view text = out.substr(0, last_nul);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t status_end = text.find('\0', pos);
        if (status_end == std::string_view::npos || status_end == pos) break;
        std::string_view status = text.substr(pos, status_end - pos);
        std::size_t tree_start = status_end + 1;
        std::size_t tree_end = text.find('\0', tree_start);
        if (tree_end == std::string_view::npos) break;
        MergeTreeAnswer answer{status == "1", lossy_utf8(text.substr(tree_start, tree_end - tree_start))};
        // The conflicted paths, up to the empty field that ends the record;
        // the text may end right after the tree or a path.
        pos = tree_end + 1;
        bool cut = false;
        while (pos < text.size()) {
            std::size_t end = text.find('\0', pos);
            // A path with no NUL after it means the record's closing empty field never came, so
            // the record is dropped.
            if (end == std::string_view::npos) {
                cut = true;
                break;
            }
            bool empty = end == pos;
            pos = end + 1;
            if (empty) break;
        }
        if (cut) break;
        answers.push_back(std::move(answer));
    }
    return answers;
}

MergeCheckAnswer answer_sets(const std::vector<CleanupBase>& bases, const std::vector<std::string>& tips,
                             const std::vector<MergeTreeAnswer>& answers) {
    MergeCheckAnswer sets;
    const std::size_t k = bases.size();
    if (k == 0) return sets;
    // Rounds down to tips with all their merges answered: 5 answers with 2 bases give 2 tips, and
    // the fifth answer is ignored. The zero check above keeps this from dividing by zero.
    const std::size_t n = std::min(answers.size() / k, tips.size());
    for (std::size_t i = 0; i < n; ++i) {
        sets.answered.insert(tips[i]);
        for (std::size_t j = 0; j < k; ++j) {
            const auto& a = answers[i * k + j];
            // A merge that leaves the base's tree as it was shows that the tip adds nothing to
            // that base. One such base is enough.
            if (a.clean && a.tree == bases[j].tree) {
                sets.applied.insert(tips[i]);
                break;
            }
        }
    }
    return sets;
}

Result<MergeCheckAnswer> merge_check(const cli::GitProgram& git, const MergeCheckInput& input,
                                     const cli::ReadCancelFlag& cancel, std::chrono::nanoseconds budget) {
    if (input.bases.empty() || input.tips.empty()) return MergeCheckAnswer{};
    std::string text = input_text(input.bases, input.tips);
    cli::Args args = merge_check_args(input.driver_keys);

    auto folder = check_folder();
    if (!folder) {
        platform::log::event(kTarget, platform::log::Level::warn,
                             "no folder for the merge check: every gone branch reads as not checked",
                             {{"error", folder.error().message()}});
        // An empty answer rather than an error: the tips simply stay unanswered.
        return MergeCheckAnswer{};
    }
    cli::EnvPairs env = cli::child_env(cli::Prompts::Never);
    // New objects go to the throw-away folder, while the alternates entry lets git read the
    // repository's own. The last variable keeps a partial clone from fetching missing objects
    // during the check.
    env.emplace_back("GIT_OBJECT_DIRECTORY", folder->native());
    env.emplace_back("GIT_ALTERNATE_OBJECT_DIRECTORIES", alternates_entry((input.common_dir / "objects").native()));
    env.emplace_back("GIT_NO_LAZY_FETCH", "1");

    auto run = cli::run_git_env_with_input_for(git, input.root, args, env, std::move(text), budget, cancel);
    // Released before the result is looked at, so a failed run gives up its folder too. `keeper`
    // must not be null.
    release_check_folder(*folder, *input.keeper);
    if (!run) return fail(std::move(run.error()));

    auto answers = read_answers(run->out);
    const std::size_t asked = input.bases.size() * input.tips.size();
    // Too few answers are logged but are not an error, and git's exit status is not judged.
    if (answers.size() < asked)
        platform::log::event(kTarget, platform::log::Level::debug, "the merge check left merges unanswered",
                             {{"answered", answers.size()},
                              {"asked", asked},
                              {"status", run->status ? fmt::format("Some({})", *run->status) : std::string("None")},
                              {"stderr", run->err}});
    return answer_sets(input.bases, input.tips, answers);
}

}  // namespace git_core::cleanup

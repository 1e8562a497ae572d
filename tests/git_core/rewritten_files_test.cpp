// Files rewritten while the engine reads them: a working-tree file saved in
// place (truncated, then written) as an editor does, and the index, packs and
// the commit-graph as git writes them. Every read answers as git would for a
// state the files passed through; none takes the process down.
#include "git_core/diff/internal.hpp"
#include "git_core/libgit2/map_guard.hpp"
#include "git_core/status/status.hpp"
#include "git_core/walk/engine.hpp"
#include "tests/fixtures/history.hpp"
#include "tests/git_core/diff/support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace diff = git_core::diff;
using namespace std::chrono_literals;

struct Read {
    const char* what;
    std::function<std::string()> answer;
    // An answer for a state caught mid-write, which no quiet state shows.
    std::function<bool(const std::string&)> mid_write = nullptr;
};

struct Race {
    std::vector<std::function<void()>> quiet_states;  // each answer is one of these states' answers
    std::function<void()> rewrite;                    // one round of the writer
    std::vector<Read> reads;
    std::chrono::milliseconds duration = 500ms;  // of the race, at the least
};

// Truncates `file`, then writes `content` into it: a save in place.
void save_in_place(const fs::path& file, const std::string& content) {
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

// What the diff answers for `path`: its hunks, "changed" when it is listed
// without them, "unchanged" when it is not listed. Every file's hunks when
// `path` is empty.
std::string diff_answer(const git_core::Repository& repo, const diff::DiffTarget& target, const std::string& path) {
    auto got = diff_test::collect(repo, target);
    if (!got) return "error: " + got.error().message();
    std::string all;
    for (const auto& f : got->files) {
        if (path.empty()) all += f.path + "\n" + diff_test::unified(f);
        else if (f.path == path) return f.hunks.empty() ? "changed" : diff_test::unified(f);
    }
    return path.empty() ? all : "unchanged";
}

std::string status_answer(const git_core::Repository& repo) {
    git_core::cli::ReadCancelFlag cancel{false};
    auto rows = git_core::status::list_libgit2(repo, {}, cancel);
    if (!rows) return "error: " + rows.error().message();
    std::string out;
    for (const auto& r : *rows)
        out += r.path + ":" + (r.staged ? diff_test::letter(*r.staged) : '.') +
               (r.unstaged ? diff_test::letter(*r.unstaged) : '.') + "\n";
    return out;
}

std::string walk_answer(const git_core::Repository& repo) {
    git_core::cli::ReadCancelFlag cancel{false};
    git_core::walk::WalkRequest request;
    request.page_size = 100000;
    auto engine = git_core::walk::start(repo, request, cancel);
    if (!engine) return "error: " + engine.error().message();
    std::vector<std::string> hashes;
    while (true) {
        auto page = (*engine)->next_page(cancel);
        if (!page) return "error: " + page.error().message();
        for (const auto& row : page->commits) hashes.push_back(row.hash);
        if (page->done) break;
    }
    std::sort(hashes.begin(), hashes.end());
    std::string out;
    for (const auto& h : hashes) out += h + "\n";
    return out;
}

// The new side of a diff from `old` whose hunks are `unified`.
std::string new_side(const std::string& old, const std::string& unified) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < old.size();) {
        std::size_t end = std::min(old.find('\n', at), old.size() - 1) + 1;
        lines.emplace_back(old.data() + at, end - at);
        at = end;
    }
    std::string out;
    std::size_t next = 0;  // the first old line not yet taken
    std::size_t at = 0;
    while (at < unified.size()) {
        std::size_t end = unified.find('\n', at);
        std::string_view line(unified.data() + at, end - at);
        at = end + 1;
        if (line.starts_with("@@ -")) {
            std::size_t start = std::stoul(std::string(line.substr(4)));
            std::size_t comma = line.find(','), space = line.find(' ', 4);
            bool empty = comma < space && line[comma + 1] == '0';
            for (std::size_t upto = empty ? start : start - 1; next < upto && next < lines.size(); ++next)
                out += lines[next];
        } else if (line.starts_with('\\')) {
            if (out.ends_with('\n')) out.pop_back();
        } else if (line.starts_with('-')) {
            ++next;
        } else {
            if (line.starts_with(' ')) ++next;
            out.append(line.substr(1));
            out += '\n';
        }
    }
    for (; next < lines.size(); ++next) out += lines[next];
    return out;
}

Race working_tree_file(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    // Three MB of lines; the saved text changes one line in a thousand and keeps the size.
    std::string committed, saved;
    for (int i = 0; i < 30000; ++i) {
        std::string line = fmt::format("line {:06} {:>90}\n", i, "of the file");
        committed += line;
        if (i % 1000 == 7) line[0] = 'L';
        saved += line;
    }
    repo.commit("big", "big.txt", committed);
    const fs::path file = repo.root() / "big.txt";
    const diff::DiffTarget target = diff::WorkingTreeTarget{diff::BaseIndex{}};
    return {
        .quiet_states = {[=] { save_in_place(file, saved); }, [=] { save_in_place(file, ""); }},
        .rewrite = [=] { save_in_place(file, saved); },
        .reads =
            {
                {"diff", [&handle, target] { return diff_answer(handle, target, "big.txt"); },
                 // Part of the new text: its diff's new side is where the save had got to.
                 // Listed as changed when it changed while it was read.
                 [committed, saved](const std::string& answer) {
                     return answer == "changed" ||
                            (answer.starts_with("@@") && saved.starts_with(new_side(committed, answer)));
                 }},
                {"status", [&handle] { return status_answer(handle); }},
                {"hash", [file] { return diff::content_key(file, false).value_or("none"); },
                 // A stat key when the file changed while it was hashed; an id when it was hashed part-written.
                 [](const std::string& answer) { return answer.starts_with("stat:") || answer.size() == 40; }},
            },
        // A diff of the file takes a few hundred milliseconds.
        .duration = 1500ms,
    };
}

Race index_by_git_add(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    for (int i = 0; i < 1000; ++i) repo.write(fmt::format("many/{:04}.txt", i), fmt::format("file {}\n", i));
    repo.commit("many", "f.txt", "staged by git add\n");
    const std::string other = repo.git({"hash-object", "-w", "--stdin"}, "staged by update-index\n");
    const std::string cacheinfo = "100644," + other.substr(0, 40) + ",f.txt";
    auto stage_other = [&repo, cacheinfo] { repo.git({"update-index", "--cacheinfo", cacheinfo}); };
    auto stage_file = [&repo] { repo.git({"add", "f.txt"}); };
    const diff::DiffTarget target = diff::WorkingTreeTarget{diff::BaseIndex{}};
    return {
        .quiet_states = {stage_file, stage_other},
        .rewrite =
            [=] {
                stage_other();
                stage_file();
            },
        .reads =
            {
                {"diff", [&handle, target] { return diff_answer(handle, target, "f.txt"); }},
                {"status", [&handle] { return status_answer(handle); }},
            },
    };
}

Race packs_by_git_repack(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    fixtures::import_stream(repo.root(), fixtures::generated_stream(300, 3));
    const std::string head = repo.rev("main");
    auto write_all = [&repo] {
        repo.git({"repack", "-a", "-d", "-q"});
        repo.git({"commit-graph", "write", "--reachable"});
    };
    const diff::DiffTarget target = diff::CommitTarget{head};
    return {
        .quiet_states = {write_all},
        .rewrite = write_all,
        .reads =
            {
                {"walk", [&handle] { return walk_answer(handle); }},
                {"commit diff", [&handle, target] { return diff_answer(handle, target, ""); }},
            },
    };
}

TEST(RewrittenFiles, ReadsDuringRewritesAnswerForAStateTheFilesPassedThrough) {
    struct Row {
        const char* name;
        Race (*make)(const fixtures::TestRepo&, const git_core::Repository&);
    };
    for (const Row& row : {Row{"a working-tree file saved in place", working_tree_file},
                           Row{"the index written by git add", index_by_git_add},
                           Row{"packs and the commit-graph written by git", packs_by_git_repack}}) {
        SCOPED_TRACE(row.name);
        fixtures::TestRepo repo;
        auto handle = diff_test::open(repo.root());
        ASSERT_TRUE(handle);
        Race race = row.make(repo, *handle);
        std::vector<std::set<std::string>> quiet(race.reads.size());
        for (const auto& state : race.quiet_states) {
            state();
            for (std::size_t r = 0; r < race.reads.size(); ++r) quiet[r].insert(race.reads[r].answer());
        }

        std::atomic<bool> stop{false};
        std::atomic<int> rewrites{0};
        std::vector<std::vector<std::string>> odd(race.reads.size());
        std::vector<std::atomic<int>> reads(race.reads.size());
        std::vector<std::jthread> readers;
        std::jthread writer([&] {
            while (!stop) race.rewrite(), ++rewrites;
        });
        for (std::size_t r = 0; r < race.reads.size(); ++r)
            readers.emplace_back([&, r] {
                const Read& read = race.reads[r];
                while (!stop) {
                    std::string answer = read.answer();
                    ++reads[r];
                    if (!quiet[r].contains(answer) && !(read.mid_write && read.mid_write(answer)))
                        odd[r].push_back(std::move(answer));
                }
            });
        // A few of each read overlap the writes at the least, however slow the machine.
        std::this_thread::sleep_for(race.duration);
        fixtures::eventually(
            [&] { return rewrites >= 2 && std::all_of(reads.begin(), reads.end(), [](auto& n) { return n >= 3; }); },
            60s);
        stop = true;
        writer.join();
        readers.clear();

        EXPECT_GE(rewrites, 2);
        for (std::size_t r = 0; r < race.reads.size(); ++r) {
            EXPECT_GE(reads[r], 3) << race.reads[r].what;
            EXPECT_TRUE(odd[r].empty()) << race.reads[r].what << " answered " << odd[r].size() << " of " << reads[r]
                                        << " times for no state, first:\n"
                                        << odd[r].front().substr(0, 600);
        }
    }
}

TEST(RewrittenFiles, OnlyFilesGitRenamesIntoPlaceStayMapped) {
    const std::string id(40, 'a');
    struct Case {
        std::string path;
        bool mapped;
    };
    for (const auto& [path, mapped] : std::vector<Case>{
             {"/r/.git/objects/pack/pack-" + id + ".pack", true},
             {"/r/.git/objects/pack/pack-" + id + ".idx", true},
             {"/r/.git/objects/pack/multi-pack-index", true},
             {"/r/.git/objects/info/commit-graph", true},
             {"/r/.git/objects/info/commit-graphs/graph-" + id + ".graph", true},
             {"/r/.git/objects/pack/pack-" + id.substr(1) + ".pack", false},
             {"/r/.git/objects/pack/pack-" + id + ".keep", false},
             {"/r/.git/objects/pack/tmp_pack_abc", false},
             {"/r/.git/index", false},
             {"/r/.git/packed-refs", false},
             {"/r/.git/objects/ab/" + id.substr(2), false},
             {"/r/src/pack.txt", false},
             {"commit-graph", false},
         })
        EXPECT_EQ(git_core::renamed_into_place(path), mapped) << path;
}

}  // namespace

// Files rewritten while the engine reads them: a working-tree file saved in
// place (truncated, then written) as an editor does, the index, packs and
// the commit-graph as git writes them, and git's own files rewritten in place
// by another program. Every read answers as git would for a state the files
// passed through, or with an error; none takes the process down.
#include "git_core/diff/internal.hpp"
#include "git_core/libgit2/map_guard.hpp"
#include "git_core/objects/index_snapshot.hpp"
#include "git_core/refs/refs.hpp"
#include "git_core/remotes/fetch_head.hpp"
#include "git_core/repository/last_fetch.hpp"
#include "git_core/status/status.hpp"
#include "git_core/walk/engine.hpp"
#include "git_core/walk/ref_files.hpp"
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
namespace git2 = git_core::git2;
using namespace std::chrono_literals;

// One question put to the engine over and over, its answer flattened to text so that answers can
// be compared and kept in a set. A failure is answered as text too, in most reads starting with
// "error: ", which the `mid_write` checks look for.
struct Read {
    const char* what;
    std::function<std::string()> answer;
    // An answer for a state caught mid-write, which no quiet state shows.
    std::function<bool(const std::string&)> mid_write = nullptr;
};

// What one row of the test runs: the states are first entered one by one with no writer running,
// to learn the right answers, then `rewrite` loops in one thread while each read loops in its own.
// The closures outlive the function that makes the race, so they hold its locals by copy; only the
// repository and its handle, which the test keeps alive longer, are held by reference.
struct Race {
    std::vector<std::function<void()>> quiet_states;  // each answer is one of these states' answers
    std::function<void()> rewrite;                    // one round of the writer
    std::vector<Read> reads;
    std::chrono::milliseconds duration = 500ms;  // of the race, at the least
};

// Truncates `file`, then writes `content` into it: a save in place.
void save_in_place(const fs::path& file, const std::string& content) {
    // There is no O_CREAT, so the file must exist already. Truncating keeps the same inode: a
    // reader that has the file mapped sees it shrink, and touching a page past the new end raises
    // SIGBUS. Between this call and the write the file is empty, which is a state readers can
    // meet.
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // A short write counts as a failure, since the file would then rest in a state that no caller
    // listed. A failed assertion returns from this function only; the caller goes on.
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

// What the diff answers for `path`: its hunks, "changed" when it is listed
// without them, "unchanged" when it is not listed. Every file's hunks when
// `path` is empty.
std::string diff_answer(const git_core::Repository& repo, const diff::DiffTarget& target, const std::string& path) {
    // The diff is collected whole before any text is made, so a failure part way answers only the
    // error and never some of the files.
    auto got = diff_test::collect(repo, target);
    if (!got) return "error: " + got.error().message();
    std::string all;
    for (const auto& f : got->files) {
        if (path.empty()) all += f.path + "\n" + diff_test::unified(f);
        else if (f.path == path) return f.hunks.empty() ? "changed" : diff_test::unified(f);
    }
    // With a path, reaching this point means that no listed file matched it; without one, `all` is
    // the answer, and it is empty when nothing differs.
    return path.empty() ? all : "unchanged";
}

// One line for each row, the path followed by the staged and the unstaged letter, with a dot for a
// side that has no change.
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

// Walks the whole history, page after page until the engine says it is done, and answers the ids
// it met. An error on any page replaces everything gathered before it.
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
    // Sorting leaves the order of the walk out of the comparison: the answer says which commits
    // were found, and a commit found twice still shows as two lines.
    std::sort(hashes.begin(), hashes.end());
    std::string out;
    for (const auto& h : hashes) out += h + "\n";
    return out;
}

// The new side of a diff from `old` whose hunks are `unified`.
std::string new_side(const std::string& old, const std::string& unified) {
    // The old text cut into lines that keep their newlines. These are views into `old`, which must
    // stay unchanged while they are used.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < old.size();) {
        // When no newline is left, `find` gives npos and the minimum picks the last byte. For
        // "a\nb" the second line starts at 2, the minimum is 2 and the end is 3, the size of the
        // text.
        std::size_t end = std::min(old.find('\n', at), old.size() - 1) + 1;
        lines.emplace_back(old.data() + at, end - at);
        at = end;
    }
    std::string out;
    std::size_t next = 0;  // the first old line not yet taken
    std::size_t at = 0;
    // Every line of `unified`, the last one too, must end in a newline, because the next line is
    // taken to start just past it.
    while (at < unified.size()) {
        std::size_t end = unified.find('\n', at);
        std::string_view line(unified.data() + at, end - at);
        at = end + 1;
        if (line.starts_with("@@ -")) {
            // `stoul` stops at the first character that is no digit, so "@@ -8,7 +8,7 @@" gives 8,
            // the first old line of the hunk, counted from 1.
            std::size_t start = std::stoul(std::string(line.substr(4)));
            // The first comma belongs to the old range only when it comes before the space that
            // ends that range. In "@@ -5 +5,2 @@" it comes after, so the old range has no count,
            // which means one line.
            std::size_t comma = line.find(','), space = line.find(' ', 4);
            // An old range of no lines names the line that the new text goes after, not the first
            // line of the hunk. So "@@ -3,0 +4,2 @@" copies three old lines first, while "@@ -3,2
            // +3,2 @@" copies two and leaves the third to the hunk.
            bool empty = comma < space && line[comma + 1] == '0';
            for (std::size_t upto = empty ? start : start - 1; next < upto && next < lines.size(); ++next)
                out += lines[next];
        } else if (line.starts_with('\\')) {
            // The marker says that the line before it has no newline at its end, so the one added
            // for that line is taken off again.
            if (out.ends_with('\n')) out.pop_back();
        } else if (line.starts_with('-')) {
            // A removed line is passed over in the old text and adds nothing to the new side.
            ++next;
        } else {
            // A context line is in both texts, so it also uses up an old line; an added line does
            // not.
            if (line.starts_with(' ')) ++next;
            out.append(line.substr(1));
            out += '\n';
        }
    }
    // Old lines after the last hunk are unchanged, so they belong to the new side as well. With no
    // hunks at all this copies the whole old text.
    for (; next < lines.size(); ++next) out += lines[next];
    return out;
}

// A save of a large file takes long enough for reads to land in the middle of it. Unlike the files
// of the later races, it can be caught at a great many lengths, so a part-written answer is
// checked by a rule instead of being listed as a state.
Race working_tree_file(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    // Three MB of lines; the saved text changes one line in a thousand and keeps the size.
    std::string committed, saved;
    for (int i = 0; i < 30000; ++i) {
        std::string line = fmt::format("line {:06} {:>90}\n", i, "of the file");
        committed += line;
        if (i % 1000 == 7) line[0] = 'L';
        saved += line;
    }
    // The commit also puts the file on disk, which `save_in_place` needs, and leaves the committed
    // text in the index as the old side of the diff.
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
                     // The hunks of a save caught part way delete the lines not written yet.
                     // Applied to the committed text they must give a prefix of the saved text;
                     // mixed or foreign bytes would not.
                     return answer == "changed" ||
                            (answer.starts_with("@@") && saved.starts_with(new_side(committed, answer)));
                 }},
                {"status", [&handle] { return status_answer(handle); },
                 // Read again twice while the file changes; a file saved without a pause may still be
                 // caught mid-save each time on a slow machine: that fails as it is, never as content.
                 [](const std::string& answer) {
                     // Only this one failure is let through, so any other error from the status
                     // fails the test.
                     return answer.starts_with("error: ") &&
                            answer.find("error reading file for hashing") != std::string::npos;
                 }},
                {"hash", [file] { return diff::content_key(file, false).value_or("none"); },
                 // A stat key when the file changed while it was hashed; an id when it was hashed part-written.
                 [](const std::string& answer) { return answer.starts_with("stat:") || answer.size() == 40; }},
            },
        // A diff of the file takes a few hundred milliseconds.
        .duration = 1500ms,
    };
}

// The index goes back and forth between two blobs for f.txt while the working-tree file stays as
// committed. There is no `mid_write` here: git replaces the index by a rename, so a reader must
// see one of the two states and may not even answer an error.
Race index_by_git_add(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    // A thousand more entries make the index larger, so that reading and writing it take longer
    // and overlap more.
    for (int i = 0; i < 1000; ++i) repo.write(fmt::format("many/{:04}.txt", i), fmt::format("file {}\n", i));
    repo.commit("many", "f.txt", "staged by git add\n");
    const std::string other = repo.git({"hash-object", "-w", "--stdin"}, "staged by update-index\n");
    // The form is mode, id and path. The id is cut to its 40 digits because the command's output
    // ends in a newline.
    const std::string cacheinfo = "100644," + other.substr(0, 40) + ",f.txt";
    // Stages a blob that differs from both HEAD and the file on disk, so the diff has hunks.
    // `stage_file` brings the index back to the file, and the diff then answers "unchanged".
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

// Repacking changes where objects are stored but not what they hold, so there is a single quiet
// state and each read has one right answer, however often the packs and the commit-graph are
// replaced under it.
Race packs_by_git_repack(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    fixtures::import_stream(repo.root(), fixtures::generated_stream(300, 3));
    // Taken once before the race, so that the diff names a fixed commit id and does not depend on
    // a ref being read.
    const std::string head = repo.rev("main");
    auto write_all = [&repo] {
        // All reachable objects go into a new pack and the packs it makes redundant are deleted,
        // so a reader may find that a pack it knew of is gone.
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

// git's own files, which git replaces by renaming a new one into place,
// rewritten in place by another program (an editor, a script's `cat >`):
// truncated, then written a piece at a time. A piece never crosses a page,
// so a read sees all of it or none, and each piece written is a state of its
// own. A read that caught the file changing may answer an error.
Race rewritten_in_place(const fs::path& file, std::vector<Read> reads) {
    // Must not be larger than the system's page size, or a piece could cross a page.
    constexpr std::size_t kPage = 4096;
    const std::string content = fixtures::read_file(file);
    // A file that fits in a page is cut in about three, so that it too has states between empty
    // and whole; the added one keeps the piece from being zero. A HEAD of 21 bytes gets pieces of
    // 8 and ends at 0, 8, 16 and 21; a file of 10000 bytes ends at 0, 4096, 8192 and 10000.
    const std::size_t piece = content.size() <= kPage ? content.size() / 3 + 1 : kPage;
    std::vector<std::size_t> ends;
    for (std::size_t end = 0; end < content.size(); end += piece) ends.push_back(end);
    // The loop stops short of the size, so the whole length is added once here. Being last, it
    // also makes the last quiet state the complete file.
    ends.push_back(content.size());
    Race race;
    // Each state is the text up to one end, the first of them empty. They are the same lengths
    // that the writer passes through below, so every pause of the writer has a known answer.
    for (std::size_t end : ends) race.quiet_states.push_back([=] { save_in_place(file, content.substr(0, end)); });
    race.rewrite = [=] {
        int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        // Starts at 1 because the truncation has already made the state for `ends[0]`, which is 0.
        // Each piece is one write, and a short one fails the test.
        for (std::size_t i = 1; i < ends.size(); ++i)
            ASSERT_EQ(::write(fd, content.data() + ends[i - 1], ends[i] - ends[i - 1]),
                      static_cast<ssize_t>(ends[i] - ends[i - 1]));
        ::close(fd);
    };
    // Only answers that start with "error: " are excused. Words such as "unread" or "full" are
    // not, so they must have been seen in a quiet state to pass.
    for (Read& read : reads) read.mid_write = [](const std::string& answer) { return answer.starts_with("error: "); };
    race.reads = std::move(reads);
    return race;
}

// Gives the text of a result, or its error in the form that `mid_write` accepts. Callers must name
// `T`, because it cannot be deduced from a lambda passed for a std::function.
template <class T>
std::string or_error(const git_core::Result<T>& got, const std::function<std::string(const T&)>& text) {
    return got ? text(*got) : "error: " + got.error().message();
}

Race packed_refs_in_place(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    fixtures::import_stream(repo.root(), fixtures::generated_stream(60, 2));
    std::string creates;
    const std::vector<std::string> commits = fixtures::rev_list(repo.root(), {"--all"});
    // The 300 lines of 56 bytes come to 16800 bytes, so the file is written in several pages, and
    // a page can end inside a line. The commits are reused in turn when there are fewer than 300.
    for (int i = 0; i < 300; ++i)
        creates += fmt::format("create refs/tags/t{:03} {}\n", i, commits[i % commits.size()]);
    repo.git({"update-ref", "--stdin"}, creates);
    // An annotated tag adds a second kind of entry: packed-refs also records the commit that the
    // tag object peels to.
    repo.git({"tag", "-a", "-m", "annotated", "a1", "main~3"});
    repo.git({"pack-refs", "--all"});
    // main stays loose, so that HEAD, which the walk and the listing each
    // resolve apart from their read of packed-refs, always names it.
    repo.write(".git/refs/heads/main", repo.rev("main") + "\n");
    return rewritten_in_place(
        repo.root() / ".git" / "packed-refs",
        {
            {"the listing",
             [&handle] {
                 git_core::cli::ReadCancelFlag cancel{false};
                 std::string out;
                 auto listed = git_core::refs::list_each(
                     handle, cancel, [&](git_core::refs::Ref&& r) { out += r.full_name + " " + r.target + "\n"; });
                 // Refs already passed to the callback are dropped on failure, so a partial
                 // listing never passes for a complete one.
                 return listed ? out : "error: " + listed.error().message();
             }},
            {"one name",
             [&handle] {
                 auto locked = handle.lock();
                 auto files = git_core::refs::RefFiles::read(locked.raw);
                 // This answer does not start with "error: ", so it is right only if some quiet
                 // state gives it too.
                 if (!files) return std::string("unread");
                 auto found = files->find("refs/tags/t123");
                 return fmt::format("{} {}", static_cast<int>(found.kind), git_oid_tostr_s(&found.id));
             }},
            {"libgit2's lookup",
             [&handle] {
                 auto locked = handle.lock();
                 git_oid id;
                 // These tags point straight at commits, so the id is that of a commit. The error
                 // is read while the lock is still held, before another libgit2 call in this
                 // thread can replace it.
                 if (git_reference_name_to_id(&id, locked.raw, "refs/tags/t200") != 0)
                     return "error: " + std::string(git_error_last() ? git_error_last()->message : "");
                 return std::string(git_oid_tostr_s(&id));
             }},
            {"the walk's first page",
             [&handle] {
                 git_core::cli::ReadCancelFlag cancel{false};
                 git_core::walk::WalkRequest request;
                 request.page_size = 20;
                 auto engine = git_core::walk::start(handle, request, cancel);
                 if (!engine) return "error: " + engine.error().message();
                 auto page = (*engine)->next_page(cancel);
                 if (!page) return "error: " + page.error().message();
                 std::string out;
                 // The ref names are part of the answer, so a wrong reading of packed-refs shows
                 // even where the commits are the same.
                 for (const auto& row : page->commits) out += row.hash + fmt::format(" {}\n", fmt::join(row.refs, " "));
                 return out;
             }},
        });
}

Race index_in_place(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    // Written well before the index, so that no entry is racily clean.
    for (int i = 0; i < 300; ++i) {
        const std::string path = fmt::format("many/{:04}.txt", i);
        repo.write(path, fmt::format("file {}\n", i));
        fs::last_write_time(repo.root() / path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    repo.commit("many");
    // The index was written by the commit, so this file now differs from its entry: 8 bytes
    // against the 7 of "file 7\n". Status has one real change to report.
    repo.write("many/0007.txt", "changed\n");
    fs::last_write_time(repo.root() / "many/0007.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const fs::path root = repo.root(), index = root / ".git" / "index";
    return rewritten_in_place(index, {
                                         {"the diff's slice of the index",
                                          [root] {
                                              // Opened anew for every read, because the slice is
                                              // put into this repository and then read back as its
                                              // index; the shared handle is left alone.
                                              git2::Repo own;
                                              if (git_repository_open(own.out(), root.c_str()) != 0)
                                                  return std::string("error: open");
                                              auto file = diff::read_index_file(own.get());
                                              // "full" stands for an index that could not be
                                              // sliced. It is no error, so it must also be the
                                              // answer of a quiet state.
                                              if (!file || !diff::use_index_slice(own.get(), *file, {"many/0007.txt"}))
                                                  return std::string("full");
                                              git2::Index slice;
                                              if (git_repository_index(slice.out(), own.get()) != 0)
                                                  return std::string("error: no slice");
                                              std::string out;
                                              for (std::size_t i = 0; i < git_index_entrycount(slice.get()); ++i) {
                                                  const git_index_entry* e = git_index_get_byindex(slice.get(), i);
                                                  out += fmt::format("{} {}\n", e->path, git_oid_tostr_s(&e->id));
                                              }
                                              return out;
                                          }},
                                         {"status", [&handle] { return status_answer(handle); }},
                                         {"the index's rows",
                                          [index] {
                                              return or_error<std::vector<git_core::objects::index_file::IndexRow>>(
                                                  git_core::objects::index_file::read(index), [](const auto& rows) {
                                                      std::string out;
                                                      for (const auto& r : rows) out += r.path + "\n";
                                                      return out;
                                                  });
                                          }},
                                     });
}

Race config_in_place(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    // The keys run from extra.key00 to extra.key39, each with its own value, so a file cut short
    // shows in which of them are there.
    for (int i = 0; i < 40; ++i) repo.git({"config", fmt::format("extra.key{:02}", i), fmt::format("value {}", i)});
    const fs::path file = repo.root() / ".git" / "config";
    return rewritten_in_place(
        file, {
                  {"the file's entries",
                   [file] {
                       // The file is opened by itself, apart from any repository, so no level of
                       // configuration but this one adds entries.
                       git2::Config config;
                       git2::ConfigIterator it;
                       if (git_config_open_ondisk(config.out(), file.c_str()) != 0 ||
                           git_config_iterator_new(it.out(), config.get()) != 0)
                           return "error: " + std::string(git_error_last() ? git_error_last()->message : "");
                       std::string out;
                       git_config_entry* entry = nullptr;
                       // An entry belongs to the iterator and holds only until the next step, so
                       // its text is copied at once. A key written without a value has a null one.
                       while (git_config_next(&entry, it.get()) == 0)
                           out += fmt::format("{}={}\n", entry->name, entry->value ? entry->value : "(none)");
                       return out;
                   }},
                  {"the repository's snapshot",
                   [&handle] {
                       auto locked = handle.lock();
                       git2::Config config;
                       const char* value = nullptr;
                       // key39 was added last and stands at the end of its section, so a cut
                       // anywhere before it makes the look-up fail. The string belongs to the
                       // snapshot and is copied before that is freed.
                       if (git_repository_config_snapshot(config.out(), locked.raw) != 0 ||
                           git_config_get_string(&value, config.get(), "extra.key39") != 0)
                           return "error: " + std::string(git_error_last() ? git_error_last()->message : "");
                       return std::string(value);
                   }},
              });
}

Race attributes_in_place(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    std::string rules;
    // Each rule takes 17 bytes, 1360 in all, so the pieces are 454 bytes and the ends 0, 454, 908
    // and 1360. The rule for dir79 starts at byte 1343: only the whole file gives "d79", and the
    // three shorter states leave the attribute unset.
    for (int i = 0; i < 80; ++i) rules += fmt::format("dir{:02}/* diff=d{:02}\n", i, i);
    repo.write(".git/info/attributes", rules);
    return rewritten_in_place(repo.root() / ".git" / "info" / "attributes",
                              {
                                  // One look-up: each reads the file anew.
                                  {"a path's attribute",
                                   [&handle] {
                                       auto locked = handle.lock();
                                       const char* value = nullptr;
                                       if (git_attr_get(&value, locked.raw, 0, "dir79/a", "diff") != 0)
                                           return "error: " + std::string(git_error_last()->message);
                                       return std::string(value ? value : "unset");
                                   }},
                              });
}

Race fetch_head_in_place(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    const std::string head = repo.commit("one", "f.txt", "one\n");
    std::string lines;
    // Every third line, from 0 to 99, has an empty second field, which marks it for merging: 34 of
    // the 100. The text is 7858 bytes long, so it is written in two pieces, 4096 bytes and the
    // rest.
    for (int i = 0; i < 100; ++i)
        lines += fmt::format("{}\t{}\tbranch 'b{:03}' of /elsewhere\n", head, i % 3 ? "not-for-merge" : "", i);
    repo.write(".git/FETCH_HEAD", lines);
    const fs::path file = repo.root() / ".git" / "FETCH_HEAD";
    return rewritten_in_place(file, {
                                        {"the ids to merge",
                                         [&handle] {
                                             return or_error<std::vector<std::string>>(
                                                 git_core::remotes::fetch_head_entries(handle), [](const auto& ids) {
                                                     return fmt::format("{}", fmt::join(ids, " "));
                                                 });
                                         }},
                                        {"its text",
                                         [file] {
                                             auto text = git_core::read_fetch_head_text(file);
                                             // The error is plain text here, with no `message()`,
                                             // so `or_error` does not fit.
                                             return text ? *text : "error: " + text.error();
                                         }},
                                    });
}

Race head_in_place(const fixtures::TestRepo& repo, const git_core::Repository& handle) {
    repo.commit("one", "f.txt", "one\n");
    // "ref: refs/heads/main\n" is 21 bytes, so the states are the empty file, "ref: ref", "ref:
    // refs/heads/" and the whole line. What HEAD's row answers for each is recorded, not
    // prescribed.
    return rewritten_in_place(repo.root() / ".git" / "HEAD",
                              {
                                  {"HEAD's row",
                                   [&handle] {
                                       auto locked = handle.lock();
                                       auto row = git_core::refs::head_row(locked.raw);
                                       if (!row) return "error: " + row.error().message();
                                       return *row ? (*row)->full_name + " " + (*row)->target : std::string("none");
                                   }},
                              });
}

// Learns the answers of the quiet states, then races one writer against one thread per read and
// collects the answers that fit neither a state nor `mid_write`. The quiet answers come from the
// same code as the raced ones, so this shows that they agree, not that the quiet ones are right.
TEST(RewrittenFiles, ReadsDuringRewritesAnswerForAStateTheFilesPassedThrough) {
    struct Row {
        const char* name;
        Race (*make)(const fixtures::TestRepo&, const git_core::Repository&);
    };
    for (const Row& row :
         {Row{"a working-tree file saved in place", working_tree_file},
          Row{"the index written by git add", index_by_git_add},
          Row{"packs and the commit-graph written by git", packs_by_git_repack},
          Row{"packed-refs rewritten in place", packed_refs_in_place},
          Row{"the index rewritten in place", index_in_place}, Row{"the config rewritten in place", config_in_place},
          Row{"info/attributes rewritten in place", attributes_in_place},
          Row{"FETCH_HEAD rewritten in place", fetch_head_in_place}, Row{"HEAD rewritten in place", head_in_place}}) {
        SCOPED_TRACE(row.name);
        // Every row has a fresh repository, so no files or refs are left over from the row before.
        fixtures::TestRepo repo;
        auto handle = diff_test::open(repo.root());
        ASSERT_TRUE(handle);
        Race race = row.make(repo, *handle);
        std::vector<std::set<std::string>> quiet(race.reads.size());
        for (const auto& state : race.quiet_states) {
            state();
            // Kept per read, since the same text may be right for one read and wrong for another.
            // Answers that do not differ between states fall together in the set.
            for (std::size_t r = 0; r < race.reads.size(); ++r) quiet[r].insert(race.reads[r].answer());
        }

        std::atomic<bool> stop{false};
        std::atomic<int> rewrites{0};
        // Each reader adds only to its own list, so no lock is needed; the lists are looked at
        // after the threads have been joined.
        std::vector<std::vector<std::string>> odd(race.reads.size());
        // Atomics can be neither copied nor moved, so the vector is made at its full size and
        // never grows.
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
                    // Errors that a quiet state gave are in the set and pass; any other must
                    // satisfy `mid_write`, and fails where the read has none.
                    if (!quiet[r].contains(answer) && !(read.mid_write && read.mid_write(answer)))
                        odd[r].push_back(std::move(answer));
                }
            });
        // A few of each read overlap the writes at the least, however slow the machine.
        std::this_thread::sleep_for(race.duration);
        // The time is a minimum: the race goes on until two rewrites are done and each read has
        // answered three times, for up to 60 seconds. If that runs out, the counts checked below
        // fail.
        fixtures::eventually(
            [&] { return rewrites >= 2 && std::all_of(reads.begin(), reads.end(), [](auto& n) { return n >= 3; }); },
            60s);
        // The flag must be set before the joins, as the loops end on nothing else. Clearing the
        // vector destroys the readers, which joins them.
        stop = true;
        writer.join();
        readers.clear();

        EXPECT_GE(rewrites, 2);
        for (std::size_t r = 0; r < race.reads.size(); ++r) {
            EXPECT_GE(reads[r], 3) << race.reads[r].what;
            // The text after the check is built only when it fails, so `front()` is not called on
            // an empty list.
            EXPECT_TRUE(odd[r].empty()) << race.reads[r].what << " answered " << odd[r].size() << " of " << reads[r]
                                        << " times for no state, first:\n"
                                        << odd[r].front().substr(0, 600);
        }
    }
}

// The decision rests on the path alone, so none of these files has to exist. Files that may be
// rewritten in place must answer false, because a mapping of them could shrink while it is read.
TEST(RewrittenFiles, OnlyFilesGitRenamesIntoPlaceStayMapped) {
    const std::string id(40, 'a');
    struct Case {
        std::string path;
        bool mapped;
    };
    // The names must match exactly: a pack with a 39-digit id, a .keep file and a temporary pack
    // are refused, although they lie in the pack directory. So are a loose object and a bare
    // "commit-graph" with no objects/info before it.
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

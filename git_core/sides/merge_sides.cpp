// The sides of a merge: HEAD, and the merged commit named as the merge
// message's first line names it, when that name still points at it.
#include "git_core/sides/side_labels.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/text.hpp"

#include <git2.h>

namespace git_core::sides {

namespace {

// The merged commit: the id peeled to a commit, else the id itself.
git_oid merged_commit(git_repository* repo, const git_oid& id) {
    git2::Object object;
    git2::Object commit;
    if (git_object_lookup(object.out(), repo, &id, GIT_OBJECT_ANY) == 0 &&
        git_object_peel(commit.out(), object.get(), GIT_OBJECT_COMMIT) == 0)
        return *git_object_id(commit.get());
    return id;
}

struct Candidate {
    std::string name;
    bool url_matches = false;
};

bool remote_url_matches(git_repository* repo, const char* remote_name, std::string_view url_text) {
    git2::Remote remote;
    if (git_remote_lookup(remote.out(), repo, remote_name) != 0) return false;
    const char* url = git_remote_url(remote.get());
    if (url == nullptr || !is_valid_utf8(url)) return false;
    std::string normal = normalise_remote_url(url);
    return url_text == normal || url_text.starts_with(normal + " into ");
}

// A pull from a URL: the remote whose remote-tracking branch of that name is
// at the merged commit, a remote with that URL first, then by name.
Result<std::optional<std::string>> remote_candidate(git_repository* repo, const std::string& branch,
                                                    std::string_view url_text, const git_oid& merged) {
    git_strarray names{};
    if (git_remote_list(&names, repo) != 0) return fail(EngineError::other(git2::last_message()));
    std::optional<Candidate> best;
    for (std::size_t i = 0; i < names.count; ++i) {
        std::string_view remote(names.strings[i]);
        if (!is_valid_utf8(remote)) continue;
        Candidate candidate{std::string(remote) + "/" + branch};
        if (!ref_points_at(repo, "refs/remotes/" + candidate.name, merged)) continue;
        candidate.url_matches = remote_url_matches(repo, names.strings[i], url_text);
        bool better = !best || (candidate.url_matches && !best->url_matches) ||
                      (candidate.url_matches == best->url_matches && candidate.name < best->name);
        if (better) best = std::move(candidate);
    }
    git_strarray_dispose(&names);
    if (!best) return std::optional<std::string>();
    return std::optional<std::string>(best->name);
}

// The name the first line of MERGE_MSG gives the merged commit, when it still
// points there.
Result<std::optional<std::string>> named_theirs(git_repository* repo, const std::string& line, const git_oid& merged) {
    using Named = std::optional<std::string>;
    if (auto branch = quoted_name(line, "Merge branch '")) {
        if (branch->second.starts_with(" of "))
            return remote_candidate(repo, branch->first, std::string_view(branch->second).substr(4), merged);
        return ref_points_at(repo, "refs/heads/" + branch->first, merged) ? Named(branch->first) : Named();
    }
    if (auto remote = quoted_name(line, "Merge remote-tracking branch '"))
        return ref_points_at(repo, "refs/remotes/" + remote->first, merged) ? Named(remote->first) : Named();
    if (auto tag = quoted_name(line, "Merge tag '"))
        return ref_points_at(repo, "refs/tags/" + tag->first, merged) ? Named(tag->first) : Named();
    return Named();
}

}  // namespace

SidesResult merge_sides(git_repository* repo) {
    std::filesystem::path dir = git_dir(repo);
    auto heads = read_lines(dir / "MERGE_HEAD");
    if (heads.size() != 1) return std::optional<OperationSides>();
    auto id = read_head_id(dir / "MERGE_HEAD");
    if (!id) return std::optional<OperationSides>();
    git_oid merged = merged_commit(repo, *id);
    auto message = read_lines(dir / "MERGE_MSG");
    auto name = named_theirs(repo, message.empty() ? std::string() : message.front(), merged);
    if (!name) return fail(std::move(name.error()));
    SideLabel theirs = *name ? ref_label(std::move(**name)) : commit_label(repo, merged, false);
    auto ours = head_label(repo);
    if (!ours) return fail(std::move(ours.error()));
    return std::optional<OperationSides>(OperationSides{std::move(*ours), std::move(theirs)});
}

}  // namespace git_core::sides

/*
 * Builds the map from local branches to the references they follow, all from one config snapshot.
 * upstream_table lists the branches that have a merge entry, then reads each one's remote and
 * merge settings. A branch following the repository itself maps straight to its merge value; for
 * others the remote's fetch refspecs translate that value into a tracking reference. Branches
 * whose settings lead to no reference are left out of the table, while a failed read of those
 * settings ends the whole call with an error.
 */
#include "git_core/repository/upstreams.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/text.hpp"

#include <algorithm>
#include <map>

namespace git_core {

// Needs a snapshot, as libgit2 refuses git_config_get_string on a live config. The pointer it
// gives belongs to the snapshot, so the text is copied into the result. A missing key and a value
// that is not UTF-8 both give nothing rather than an error.
Result<std::optional<std::string>> config_string(git_config* snapshot, const std::string& key) {
    const char* value = nullptr;
    int rc = git_config_get_string(&value, snapshot, key.c_str());
    if (rc == GIT_ENOTFOUND) return std::optional<std::string>();
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    if (!value || !is_valid_utf8(value)) return std::optional<std::string>();
    return std::optional<std::string>(value);
}

Result<std::optional<std::string>> tracking_ref(const FetchSpecs& remote, const std::string& merge) {
    for (const auto& owned : remote.specs) {
        const git_refspec* spec = owned.get();
        if (git_refspec_direction(spec) != GIT_DIRECTION_FETCH) continue;
        if (git_refspec_src_matches(spec, merge.c_str()) != 1) continue;
        git2::Buf out;
        if (git_refspec_transform(&out.b, spec, merge.c_str()) != 0)
            return fail(EngineError::other(git2::last_message()));
        std::string name = out.str();
        if (!is_valid_utf8(name)) return std::optional<std::string>();
        return std::optional<std::string>(std::move(name));
    }
    return std::optional<std::string>();
}

namespace {

// Branch names of every "branch.<name>.merge" entry, sorted, each once.
Result<std::vector<std::string>> configured_branches(git_config* snapshot) {
    // Filtered here rather than by a libgit2 regular expression: its matcher
    // allocates per entry, which dominates on repositories with many branches.
    git2::ConfigIterator it;
    if (git_config_iterator_new(it.out(), snapshot) != 0) return fail(EngineError::other(git2::last_message()));
    std::vector<std::string> branches;
    git_config_entry* entry = nullptr;
    int rc;
    // The entry belongs to the iterator and lasts only until the next step, so it is not freed
    // here and the branch name is copied out.
    while ((rc = git_config_next(&entry, it.get())) == 0) {
        std::string_view name = entry->name;
        if (!is_valid_utf8(name)) continue;
        // 13 is the length of "branch." (7) plus ".merge" (6). The size test is needed because
        // "branch.merge", 12 characters, passes both other tests by sharing its dot, and 12 - 13
        // would wrap around. For "branch.main.merge", 17 characters, the name is the 4 characters
        // from offset 7.
        if (name.size() < 13 || !name.starts_with("branch.") || !name.ends_with(".merge")) continue;
        branches.emplace_back(name.substr(7, name.size() - 13));
    }
    if (rc != GIT_ITEROVER) return fail(EngineError::other(git2::last_message()));
    std::sort(branches.begin(), branches.end());
    // A branch may have several merge entries, and std::unique only drops neighbours, hence the
    // sort before it.
    branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
    return branches;
}

// The remote's fetch refspecs from the snapshot, as git_remote_lookup would
// read them; nothing when no remote of that name is configured or the name
// is not a valid remote name.
Result<std::optional<FetchSpecs>> lookup_remote(git_config* snapshot, const std::string& name) {
    int valid = 0;
    if (git_remote_name_is_valid(&valid, name.c_str()) != 0) return fail(EngineError::other(git2::last_message()));
    if (!valid) return std::optional<FetchSpecs>();
    git_config_entry* entry = nullptr;
    // Either key is enough to make the remote exist. The second lookup runs only when the first
    // fails, so at most one entry is held and one free covers both.
    bool configured = git_config_get_entry(&entry, snapshot, ("remote." + name + ".url").c_str()) == 0 ||
                      git_config_get_entry(&entry, snapshot, ("remote." + name + ".pushurl").c_str()) == 0;
    git_config_entry_free(entry);
    if (!configured) return std::optional<FetchSpecs>();
    FetchSpecs remote;
    std::vector<std::string> texts;
    int rc = git_config_get_multivar_foreach(
        snapshot, ("remote." + name + ".fetch").c_str(), nullptr,
        [](const git_config_entry* e, void* out) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(e->value);
            return 0;
        },
        &texts);
    // A remote without fetch lines is no error: it gets an empty spec list, and tracking_ref then
    // finds nothing for its branches.
    if (rc != 0 && rc != GIT_ENOTFOUND) return fail(EngineError::other(git2::last_message()));
    for (const auto& text : texts) {
        git_refspec* spec = nullptr;
        if (git_refspec_parse(&spec, text.c_str(), 1) != 0) return fail(EngineError::other(git2::last_message()));
        remote.specs.emplace_back(spec);
    }
    return std::optional<FetchSpecs>(std::move(remote));
}

}  // namespace

Result<UpstreamTable> upstream_table(git_repository* repo, const cli::ReadCancelFlag& cancel) {
    git2::Config snapshot;
    {
        // The live config is needed only to take the snapshot and is released at the end of this
        // block.
        git2::Config live;
        if (git_repository_config(live.out(), repo) != 0) return fail(EngineError::other(git2::last_message()));
        if (git_config_snapshot(snapshot.out(), live.get()) != 0) return fail(EngineError::other(git2::last_message()));
    }
    auto branches = configured_branches(snapshot.get());
    if (!branches) return fail(std::move(branches.error()));

    UpstreamTable table;
    std::map<std::string, std::optional<FetchSpecs>, std::less<>> remotes;  // nothing: no such remote
    for (const auto& branch : *branches) {
        if (cancel.load()) return fail(Cancelled{});
        auto remote_name = config_string(snapshot.get(), "branch." + branch + ".remote");
        if (!remote_name) return fail(std::move(remote_name.error()));
        auto merge = config_string(snapshot.get(), "branch." + branch + ".merge");
        if (!merge) return fail(std::move(merge.error()));
        if (!*remote_name || !*merge || (*remote_name)->empty() || (*merge)->empty()) continue;
        // The remote "." means this repository, so merge is already the full local name: "topic"
        // merging "refs/heads/main" gives "refs/heads/topic" -> "refs/heads/main".
        if (**remote_name == ".") {
            table.emplace("refs/heads/" + branch, **merge);
            continue;
        }
        // Each remote is looked up once however many branches name it. An unknown one is stored as
        // nothing, which spares repeating the failed lookup.
        auto found = remotes.find(**remote_name);
        if (found == remotes.end()) {
            auto remote = lookup_remote(snapshot.get(), **remote_name);
            if (!remote) return fail(std::move(remote.error()));
            found = remotes.emplace(**remote_name, std::move(*remote)).first;
        }
        if (!found->second) continue;
        auto tracking = tracking_ref(*found->second, **merge);
        if (!tracking) return fail(std::move(tracking.error()));
        if (*tracking) table.emplace("refs/heads/" + branch, std::move(**tracking));
    }
    return table;
}

}  // namespace git_core

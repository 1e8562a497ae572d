// The repository commands' answers as the page reads them: the opened
// repository, references, status entries and a repository's project, each
// object's members in wire order.
#pragma once

#include "app/repo_record.hpp"
#include "git_core/refs/refs.hpp"
#include "git_core/status/status.hpp"
#include "shell/bridge/bridge.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app::commands {

struct OpenedRepository {
    std::filesystem::path root;
    std::filesystem::path common_dir;
    std::optional<std::string> current_branch;
    bool detached = false;
    bool is_linked_worktree = false;
};

// root, commonDir, currentBranch, detached, isLinkedWorktree. The paths must
// be UTF-8: the handler refuses others first.
shell::Json to_json(const OpenedRepository& o);
// project, repository. The repository's key must be UTF-8: the handler
// refuses others first.
shell::Json to_json(const ProjectPlace& place);

// Takes the rows' strings over.
// One row of the listing as JSON text.
void ref_text(std::string& out, const git_core::refs::Ref& r);
// Written as text: a status of many thousand paths costs a third of what its
// JSON tree and dump would.
std::string status_text(const std::vector<git_core::status::StatusEntry>& rows);

}  // namespace app::commands

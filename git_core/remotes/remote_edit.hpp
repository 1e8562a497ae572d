// Adding and removing a remote: git's own `remote` command writes the
// configuration (removing also drops the remote's tracking branches).
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>

namespace git_core::remotes {

// "remote", "add", "--", name, URL: both reach git exactly as given.
Result<void> remote_add(const cli::GitProgram& git, const Repository& repo, const std::string& name,
                        const std::string& url, const cli::CancelFlag& cancel);
// "remote", "remove", "--", name.
Result<void> remote_remove(const cli::GitProgram& git, const Repository& repo, const std::string& name,
                           const cli::CancelFlag& cancel);

}  // namespace git_core::remotes

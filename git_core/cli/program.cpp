/*
 * Guards the stored program with a shared mutex: readers may overlap, while a set excludes them.
 * Readers get copies, so a later set does not change a path already handed out.
 */
#include "git_core/cli/program.hpp"

#include "platform/process.hpp"

#include <mutex>

namespace git_core::cli {

GitProgram::GitProgram() : children_(std::make_shared<platform::ChildGroups>()) {}

std::filesystem::path GitProgram::get() const {
    std::shared_lock lock(mutex_);
    return program_.value_or(std::filesystem::path("git"));
}

std::optional<std::filesystem::path> GitProgram::stored() const {
    std::shared_lock lock(mutex_);
    return program_;
}

void GitProgram::set(std::optional<std::filesystem::path> program) {
    std::unique_lock lock(mutex_);
    program_ = std::move(program);
}

}  // namespace git_core::cli

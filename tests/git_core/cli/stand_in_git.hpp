// A shell script standing in for git, so a test decides what "git" prints,
// how it exits and how long it runs.
#pragma once

#include "git_core/cli/program.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <filesystem>
#include <string>

struct StandIn {
    fixtures::TempDir dir{"talvoru-standin"};
    git_core::cli::GitProgram program;
    explicit StandIn(const std::string& body) {
        fixtures::write_script(dir / "git", body);
        program.set(dir / "git");
    }
    std::filesystem::path file(const std::string& name) const { return dir / name; }
};

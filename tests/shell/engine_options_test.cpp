/*
 * Checks that prepare_engine fills in an engine option missing from the environment and keeps one
 * that is already set.
 */
#include "shell/window/engine_options.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

TEST(EngineOptions, SetsEachOptionTheUserLeftAlone) {
    unsetenv("JSC_useDFGJIT");
    setenv("JSC_useConcurrentJIT", "1", 1);
    shell::prepare_engine();
    EXPECT_EQ(variable("JSC_useDFGJIT"), "0");
    EXPECT_EQ(variable("JSC_useConcurrentJIT"), "1");
    // Later tests in this process must not inherit these.
    unsetenv("JSC_useDFGJIT");
    unsetenv("JSC_useConcurrentJIT");
}

}  // namespace

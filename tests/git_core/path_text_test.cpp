/*
 * Checks that a byte invalid in UTF-8 becomes U+FFFD in text.
 */
#include "git_core/errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PathText, InvalidBytesBecomeReplacements) {
    EXPECT_EQ(git_core::path_text(std::filesystem::path("/a/\xff")), "/a/\xEF\xBF\xBD");
}

}  // namespace

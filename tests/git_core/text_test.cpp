/*
 * Checks the text helpers on awkward bytes: invalid UTF-8, spaces outside ASCII and a file name
 * that is not UTF-8.
 */
#include "git_core/errors.hpp"
#include "git_core/text.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace git_core;

namespace {

TEST(Text, LossyUtf8AndTrim) {
    EXPECT_EQ(lossy_utf8("ok"), "ok");
    // The literal is split because b, a hex digit, would extend the \xfe escape.
    EXPECT_EQ(lossy_utf8("a\xff\xfe" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // a cut sequence is one replacement
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_EQ(trim(" \t x y \n"), "x y");
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_TRUE(is_blank(" \r\n"));
    EXPECT_EQ(path_text(std::filesystem::path("/a/\xff")), "/a/\xEF\xBF\xBD");
}

}  // namespace

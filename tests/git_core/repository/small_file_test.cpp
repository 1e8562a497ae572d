// The reader of git's small files: a limit, and nothing but regular files.
#include "git_core/repository/small_file.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace git_core;
namespace fs = std::filesystem;

TEST(SmallFile, ReadsAtMostOneByteOverTheLimit) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "f", std::string(10, 'x'));
    EXPECT_EQ(read_small_file(dir / "f", 10).content, std::string(10, 'x'));
    // Ten bytes against a limit of 9: `bytes` is 10, one over the limit, which is enough to tell
    // that the file is too large.
    auto over = read_small_file(dir / "f", 9);
    EXPECT_EQ(over.status, SmallFile::Status::too_large);
    EXPECT_EQ(over.bytes, 10u);
    fs::create_symlink(dir / "f", dir / "link");
    EXPECT_EQ(read_small_file(dir / "link", 10).status, SmallFile::Status::ok);
    // /dev/zero never ends, so it is refused for its type and not its size; the link above is
    // judged by the file it points to.
    auto device = read_small_file("/dev/zero", 10);
    EXPECT_EQ(device.status, SmallFile::Status::unreadable);
    EXPECT_EQ(device.error, "not a regular file");
}

}  // namespace

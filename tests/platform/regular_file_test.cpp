// Files opened only when regular, without waiting: a FIFO with no writer is
// refused at once instead of holding the thread until one comes.
#include "platform/regular_file.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using platform::OpenFailure;

TEST(RegularFile, ReadsOnlyRegularFilesAndNeverWaits) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "f", "0123456789");
    EXPECT_EQ(platform::read_regular(dir / "f").value_or("?"), "0123456789");
    // A limit of 4 returns 5 bytes, so a caller can tell a file that is too long (size above the
    // limit) from one that just fits.
    EXPECT_EQ(platform::read_regular(dir / "f", 4).value_or("?"), "01234") << "one byte over the limit";
    fixtures::write_file(dir / "empty", "");
    EXPECT_EQ(platform::read_regular(dir / "empty").value_or("?"), "");

    EXPECT_EQ(platform::read_regular(dir / "none").error().kind, OpenFailure::Kind::missing);
    EXPECT_EQ(platform::read_regular(dir / "none" / "f").error().kind, OpenFailure::Kind::missing);
    EXPECT_EQ(platform::open_regular(dir.path()).error().kind, OpenFailure::Kind::not_regular);
    EXPECT_EQ(platform::open_regular("/dev/zero").error().message(), "not a regular file");

    fixtures::make_fifo(dir / "fifo");
    auto opened = std::async(std::launch::async, [&] { return platform::read_regular(dir / "fifo"); });
    // Declared after opened and so destroyed before it. When the assert below fails, the waiting
    // reader is let go first, and then the future's destructor, which waits for its async task,
    // can finish.
    struct Release {  // a read left waiting would keep its future from ending
        std::filesystem::path fifo;
        ~Release() { fixtures::release_fifo_readers(fifo); }
    } release{dir / "fifo"};
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the open waits for a writer";
    EXPECT_EQ(opened.get().error().kind, OpenFailure::Kind::not_regular);
}

TEST(RegularFile, SteadyReadsTakeTheWholeFileAtEverySize) {
    fixtures::TempDir dir;
    // Small files in the heap, large ones (from a megabyte) in huge pages.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, (std::size_t{1} << 20) - 2,
                             std::size_t{1} << 20, (std::size_t{5} << 20) + 3}) {
        std::string content(size, '\0');
        // The bytes depend on the low 11 bits of i * 7919, of which 3 are shifted out and 8 kept,
        // so the pattern repeats after 2048 positions. A shift by less than that, or a stretch
        // left at zero, fails the comparison.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7919) >> 3);
        fixtures::write_file(dir / "f", content);
        auto read = platform::read_steady(dir / "f");
        ASSERT_TRUE(read) << size << ": " << read.error().message();
        EXPECT_EQ(read->bytes.size(), size);
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of
        // content.
        EXPECT_TRUE(read->bytes.view() == content) << size;
        EXPECT_EQ(static_cast<std::size_t>(read->info.st_size), size);
    }
    EXPECT_EQ(platform::read_steady(dir / "none").error().kind, OpenFailure::Kind::missing);
    EXPECT_EQ(platform::read_steady(dir.path()).error().kind, OpenFailure::Kind::not_regular);
}

}  // namespace

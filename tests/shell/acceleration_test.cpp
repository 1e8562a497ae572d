#include "shell/window/acceleration.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using shell::Acceleration;
using shell::choose_acceleration;

struct DriFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("talvoru-dri-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    DriFolder() { std::filesystem::create_directories(path); }
    ~DriFolder() { std::filesystem::remove_all(path); }
    void add(const char* name) { std::ofstream(path / name).put('x'); }
};

TEST(Acceleration, SoftwareOnlyMachinesPaintOnTheCpuUnlessTheEnvironmentSaysOtherwise) {
    DriFolder dri;
    dri.add("card0");  // a display device alone renders nothing
    EXPECT_EQ(choose_acceleration(std::nullopt, dri.path.string()), Acceleration::cpu_painting);
    EXPECT_EQ(choose_acceleration(std::nullopt, (dri.path / "missing").string()), Acceleration::cpu_painting);
    EXPECT_EQ(choose_acceleration("always", dri.path.string()), Acceleration::always);
    EXPECT_EQ(choose_acceleration("default", dri.path.string()), Acceleration::webkit_default);

    dri.add("renderD128");
    EXPECT_EQ(choose_acceleration(std::nullopt, dri.path.string()), Acceleration::webkit_default);
    EXPECT_EQ(choose_acceleration("bogus", dri.path.string()), Acceleration::webkit_default);
    EXPECT_EQ(choose_acceleration("never", dri.path.string()), Acceleration::never);
}

}  // namespace

// What tells the window executables built from the same code apart: the
// version they report and whether they are a test build. `build_flavour` is
// compiled into each executable with its own definitions (app/CMakeLists.txt,
// cmake/frontend.cmake), never into app_core.
#pragma once

#include <string_view>

namespace app {

struct BuildFlavour {
    std::string_view version;
    // A test build takes the update endpoints and key from its command line
    // and may fetch updates over plain HTTP from 127.0.0.1.
    bool test_build = false;
};

BuildFlavour build_flavour();

}  // namespace app

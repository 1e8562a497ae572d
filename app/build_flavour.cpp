/*
 * Answers the version and the test-build flag from macros, so both are fixed when this source is
 * compiled.
 */
#include "app/build_flavour.hpp"

#include "app/state.hpp"

#ifndef TALVORU_TEST_BUILD
#error "TALVORU_TEST_BUILD must be defined by the executable's target"
#endif

namespace app {

BuildFlavour build_flavour() {
#ifdef TALVORU_VERSION_OVERRIDE
    return {TALVORU_VERSION_OVERRIDE, TALVORU_TEST_BUILD != 0};
#else
    return {kVersion, TALVORU_TEST_BUILD != 0};
#endif
}

}  // namespace app

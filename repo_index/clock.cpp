/*
 * Floors the system clock to whole seconds and clamps a negative count to 0.
 */
#include "repo_index/clock.hpp"

#include <chrono>

namespace repo_index {

std::int64_t unix_now() {
    using namespace std::chrono;
    const auto since_epoch = floor<seconds>(system_clock::now().time_since_epoch()).count();
    return since_epoch > 0 ? since_epoch : 0;
}

}  // namespace repo_index

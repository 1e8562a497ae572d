/*
 * Sets two environment variables, each only where it is still unset.
 */
#include "shell/window/engine_options.hpp"

#include <cstdlib>

namespace shell {

void prepare_engine() {
    setenv("JSC_useDFGJIT", "0", 0);
    setenv("JSC_useConcurrentJIT", "0", 0);
}

}  // namespace shell

#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"

namespace app::commands {

void register_staging(Dispatcher&) {}

}  // namespace app::commands

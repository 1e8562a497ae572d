// Whether the web view composites with OpenGL. Without a GPU render node the
// only OpenGL is a software rasteriser, which compiles its shaders with LLVM
// on the first frames and draws slower than WebKit's own non-composited path:
// opening a large history then waits a second or more for its first frame.
#pragma once

#include <optional>
#include <string_view>

namespace shell {

enum class Acceleration { webkit_default, never, always };

// TALVORU_HARDWARE_ACCELERATION ("never", "always", "default") decides when
// set to one of those; otherwise no render node under `dri_folder` means never.
Acceleration choose_acceleration(std::optional<std::string_view> setting, std::string_view dri_folder);

// The choice for this process: the environment and /dev/dri.
Acceleration acceleration_for_this_machine();

}  // namespace shell

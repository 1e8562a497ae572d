// How the web view draws. Without a GPU render node the only OpenGL is a
// software rasteriser: painting through it compiles shaders with LLVM during
// the first frames and clears large buffers on every frame, so opening a large
// history waited a second or more for its first frame. There WebKit paints on
// the CPU instead and only composites through OpenGL.
#pragma once

#include <optional>
#include <string_view>

namespace shell {

enum class Acceleration { webkit_default, cpu_painting, never, always };

// TALVORU_HARDWARE_ACCELERATION ("never", "always", "default") decides when
// set to one of those; otherwise no render node under `dri_folder` means CPU painting.
Acceleration choose_acceleration(std::optional<std::string_view> setting, std::string_view dri_folder);

// The choice for this process: the environment and /dev/dri.
Acceleration acceleration_for_this_machine();

// Before WebKit starts (its web processes inherit the environment): asks for CPU painting when chosen.
void prepare_painting(Acceleration choice);

}  // namespace shell

// The extension's built module (extension.cpp), embedded in the executable by
// cmake/embed_binary.cmake so that the program stays one file.
#pragma once

#include <string_view>

namespace shell {

std::string_view page_extension_module();

}  // namespace shell

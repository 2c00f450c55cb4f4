// The compiled resources (.res file) of the program a test runs. The build generates the
// definition from the program's resource script (kestrel_program_resources in CMake), so
// the simulation shows the same dialogs, menus, strings and icons as Windows.
#pragma once

#include <span>

namespace kestrel::sim {

std::span<const unsigned char> CompiledResources();

}  // namespace kestrel::sim

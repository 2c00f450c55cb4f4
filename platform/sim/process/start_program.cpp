// The program's own entry as a simulated process; only what links the program needs it.
#include "platform/program.h"
#include "platform/sim/process/process.h"

namespace kestrel::sim {

os::Handle StartProgram(const ProgramOptions& options) {
  return StartProcess([](os::Handle instance, const char* arguments,
                         int show) { return ProgramMain(instance, arguments, show); },
                      options);
}

}  // namespace kestrel::sim

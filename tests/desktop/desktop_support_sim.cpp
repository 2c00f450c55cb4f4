/*
 * Builds the simulated machine anew on each call. The volume goes in last because it belongs to
 * whichever machine is current after the reset.
 */
#include "platform/modules.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/storage/filesystem.h"
#include "tests/desktop/desktop_support.h"

namespace kestrel::test_support {

void FreshDesktop() {
  sim::SetHostResources(sim::CompiledResources());
  sim::Machine::Reset(1);
  // 1 << 12 makes 4096 clusters.
  sim::Machine::Current().fileSystem().AddVolume({.letter = 'C', .totalClusters = 1 << 12});
}

os::Hinstance FixtureInstance() { return os::GetModuleHandleA(nullptr); }

}  // namespace kestrel::test_support

/*
 * Runs on the real desktop, so only the instance is looked up.
 */
#include "platform/modules.h"
#include "tests/desktop/desktop_support.h"

namespace kestrel::test_support {

void FreshDesktop() {}
os::Hinstance FixtureInstance() { return os::GetModuleHandleA(nullptr); }

}  // namespace kestrel::test_support

// What the desktop tests need of the machine they run on: a fresh desktop whose programs
// load the test resources, and the instance those resources belong to.
#pragma once

#include "platform/windowing.h"

namespace kestrel::test_support {

// Natively a fresh simulated machine with a C: drive, whose code on the test's thread
// loads the fixture's resources; in the Windows builds nothing.
void FreshDesktop();
os::Hinstance FixtureInstance();

}  // namespace kestrel::test_support

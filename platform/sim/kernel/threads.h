// Simulated programs for tests: threads started from test code, and what a test needs to
// report about a run.
//
// A test that fails should say which seed it ran with, so the run can be replayed:
//
//   sim::Machine::Reset(seed);
//   SCOPED_TRACE(sim::SeedNote());
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace kestrel::sim {

// Starts a simulated thread running `body`, for example another program writing files.
// The handle is signalled when the body returns (exit code 0); close it with
// os::CloseHandle. Null if no thread could be started.
os::Handle StartThread(std::function<void()> body, std::string name = {});

// Simulated threads that have not ended yet, the test's own thread excluded.
size_t LiveThreadCount();

// "simulation seed N": the seed of the current machine, for failure messages.
std::string SeedNote();

// Hand-overs between simulated threads since the machine was built.
uint64_t SwitchCount();

// How often the thread behind a thread handle has been given the processor, counted on
// while the handle is open (a handle that is not a thread's counts nothing): a thread whose
// count has not moved has run no code since, so what only it changes is as it was.
const uint64_t& TurnsOf(os::Handle thread);

}  // namespace kestrel::sim

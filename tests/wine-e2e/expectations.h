// What the run expects, each printed as it is judged, and polling for a state to come.
#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace kestrel::e2e {

// Prints "ok" or "FAIL" with the description; returns whether it held.
bool Expect(bool holds, const std::string& what);
// A check of a text: on failure also prints what was found.
bool ExpectText(const std::string& found, const std::string& expected, const std::string& what);
int Failures();
void Note(const std::string& text);

// Polls every 100 ms for at most `milliseconds`; returns whether `done` came true.
template <typename Done>
bool WaitFor(Done done, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= milliseconds) return false;
    Sleep(100);
  }
}

}  // namespace kestrel::e2e

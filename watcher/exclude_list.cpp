// The exclude list: upper-case substrings that keep a changed path out of the queue.
#include "platform/text.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

namespace {
// `entry` is a copy, so upper-casing it leaves the list's own string alone; `name` must already be
// upper case.
bool EqualsUpperCased(std::string entry, const std::string& name) {
  os::UpperCaseInPlace(entry);
  return entry == name;
}
}  // namespace

// Matches anywhere in the path, so "TEMP" excludes "c:\my temp\a.txt"; an empty entry matches
// every path. Takes no lock itself.
bool Watcher::IsExcluded(std::string path, const std::list<std::string>& excludeNames) {
  os::UpperCaseInPlace(path);
  for (const std::string& name : excludeNames)
    if (path.find(name) != std::string::npos) return true;
  return false;
}

void Watcher::AddExcludeName(std::string& name) {
  try {
    os::UpperCaseInPlace(name);
    // Held from the search through push_back, so two simultaneous calls cannot both add the same
    // name.
    LockGuard lock(listLock);
    for (const std::string& entry : excludeNames)
      if (EqualsUpperCased(entry, name)) return;
    excludeNames.push_back(name);
  } catch (...) {
    DebugTrace("Caught exception in Watcher::AddExcludeName");
  }
}

void Watcher::RemoveExcludeName(std::string& name) {
  try {
    os::UpperCaseInPlace(name);
    LockGuard lock(listLock);
    for (auto it = excludeNames.begin(); it != excludeNames.end(); ++it) {
      if (EqualsUpperCased(*it, name)) {
        // The erase invalidates `it`, so the loop must end here.
        excludeNames.erase(it);
        return;
      }
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::RemoveExcludeName");
  }
}

}  // namespace kestrel

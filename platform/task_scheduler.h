// The Task Scheduler's tasks (Vista on), through schtasks.exe from the system folder.
//
// Each call runs "<system folder>\schtasks.exe" with the arguments given below, waits for
// it and returns its exit status (0: done), or -1 when it could not be run (the reason in
// GetLastError()).
#pragma once

#include <string>

namespace kestrel::os {

// /Create /TN name /XML file /F: registers (or replaces) the task the XML describes.
// The XML goes to a new temporary file in UTF-16 that no other program may change or
// replace while schtasks reads it, and is deleted afterwards.
int CreateTaskFromXml(const char* name, const std::string& xml);
// /Run /TN name: starts the task now, as it is set up to run (elevated for the highest
// run level, without a prompt).
int RunTask(const char* name);
// /Delete /TN name /F.
int DeleteTask(const char* name);
// /Query /TN name: 0 when the task exists.
int QueryTask(const char* name);

}  // namespace kestrel::os

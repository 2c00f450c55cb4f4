// The start at logon the program sets up itself ("kestrel.exe /autostart on|off"), and
// the help text of its command line ("kestrel.exe /?").
//
// From Vista on the program starts at logon from a Task Scheduler task of the highest run
// level, so it has administrative rights without a prompt (Windows does not start a
// program that needs them from the Run key). Such a task would let whoever can replace the
// program run code with those rights, so it is set up only for a copy in a folder that
// only administrators can change (Program Files), and runs it by its full, quoted path.
// Before Vista the current user's Run key starts it.
#pragma once

#include <string>

namespace kestrel::ui {

// The task's name, and the Run key's value.
inline constexpr char kLogonTaskName[] = "Kestrel";
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Exit statuses of the commands.
constexpr int kCommandDone = 0;
constexpr int kCommandUsage = 1;
constexpr int kCommandRefused = 2;  // the copy is outside Program Files
constexpr int kCommandFailed = 3;   // the Task Scheduler or the registry refused
constexpr int kCommandNoRights = 5;

// When the command line asks for one of the program's commands (/autostart, /?), runs it,
// tells the person what it did (printed when started from a command prompt, a message box
// otherwise), stores its exit status in `status` and returns true; false for a command
// line that starts the program itself.
bool RunCommandLineCommand(const std::string& commandLine, int* status);

// The task's XML for the program at `programPath`, started for `userId` ("DOMAIN\name").
std::string LogonTaskXml(const std::string& programPath, const std::string& userId);

// Whether the Task Scheduler has the program's logon task (Vista on).
bool LogonTaskExists();

// The program's own full path.
std::string ProgramPath();

}  // namespace kestrel::ui

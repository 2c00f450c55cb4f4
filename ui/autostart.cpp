/*
 * Carries out the start-at-logon commands and the help option, and reports each outcome to the
 * person. RunCommandLineCommand parses the line and picks a command, whose exit status comes back
 * through Finish, the one place where the text is shown. Turning the start on writes the current
 * user's Run key before Vista and creates a Task Scheduler task from Vista on, after checking the
 * program's folder and then its rights. Turning it off clears the Run value on either system and
 * deletes the task where there is one. The task's definition is built as XML text from the
 * program's path and the current user.
 */
#include "ui/autostart.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/security.h"
#include "platform/shell.h"
#include "platform/task_scheduler.h"
#include "platform/version.h"
#include "ui/application.h"
#include "ui/rights.h"

namespace kestrel::ui {
namespace {

constexpr char kCaption[] = "Kestrel";

const char kUsage[] =
    "Usage: kestrel.exe [/autostart on|off]\n"
    "\n"
    "Without options Kestrel starts hidden in the notification area.\n"
    "\n"
    "  /autostart on   Start Kestrel whenever you log on. On Windows Vista and later\n"
    "                  this sets up the Task Scheduler task \"Kestrel\", which starts\n"
    "                  this copy with administrative rights and without a prompt; it\n"
    "                  needs administrative rights, and this copy must be in a folder\n"
    "                  that only administrators can change (Program Files). On Windows\n"
    "                  2000 and XP it sets the value \"Kestrel\" of your Run key.\n"
    "  /autostart off  Do not start Kestrel at logon any more.\n"
    "  /?              Show this text.\n"
    "\n"
    "Started from a command prompt (or with its output read by the program that started\n"
    "it) Kestrel prints what it did; otherwise it shows it in a message box. The exit\n"
    "status is 0 when it was done.\n";

// Prints the text for a person at a command prompt, or shows it.
void Tell(const std::string& text, bool failed) {
  // The message box is only the fallback for when the console did not take the text. The texts end
  // in a newline for the console, which a box would show as empty space, so it is cut off there.
  if (os::WriteToConsole(text.c_str())) return;
  std::string shown = text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  os::MessageBoxA(nullptr, shown.c_str(), kCaption,
                  os::kMbOk | (failed ? os::kMbIconHand : os::kMbIconAsterisk));
}

// Lets a command report and return in one statement. Any status but kCommandDone gets the error
// icon, so the same usage text looks like information after /? and like an error after a malformed
// /autostart.
int Finish(int status, const std::string& text) {
  Tell(text, status != kCommandDone);
  return status;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // characters beyond ASCII have where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Works character by character into a new string, so the ampersand of an entity just written is
// not escaped again: A&B becomes A&amp;B.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The Program Files folders (the 32-bit one too on 64-bit Windows).
std::vector<std::string> AdministratorsFolders() {
  std::vector<std::string> folders;
  // A folder the system does not report is left out, so the list may hold one entry, the same
  // entry twice, or none; with none, InAdministratorsFolder answers false for every path.
  for (const int folder : {os::kCsidlProgramFiles, os::kCsidlProgramFilesX86}) {
    char path[260] = {};
    if (os::SHGetFolderPathA(nullptr, folder, path) == 0 && path[0] != '\0')
      folders.emplace_back(path);
  }
  return folders;
}

// Whether `path` lies below a folder only administrators can change. A path that climbs
// out again ("..") or is written otherwise than the folder's own spelling does not count.
bool InAdministratorsFolder(const std::string& path) {
  // The comparison is purely textual, so both sides are lowered first. A short 8.3 spelling of the
  // same folder does not match, which leads to a refusal.
  const std::string lowered = Lower(path);
  if (lowered.find("\\..") != std::string::npos || lowered.find('/') != std::string::npos)
    return false;
  for (std::string folder : AdministratorsFolders()) {
    folder = Lower(folder);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (folder.size() < 3) continue;  // never a drive's root
    // For c:\program files, 16 characters long, the character at index 16 must be a backslash and
    // something must follow it. So c:\program files\kestrel.exe passes, while c:\program files
    // (x86)\kestrel.exe has a blank there and can match only through the other folder's entry.
    if (lowered.size() > folder.size() + 1 && lowered.compare(0, folder.size(), folder) == 0 &&
        lowered[folder.size()] == '\\')
      return true;
  }
  return false;
}

// The user the task starts for: "DOMAIN\name" (or "name" without a domain).
std::string CurrentUserId() {
  char name[257] = {};
  uint32_t size = sizeof name;
  // An empty result means the name could not be read.
  if (!os::GetUserNameA(name, &size)) return {};
  char domain[256] = {};
  // The call returns 0 for an unset variable and the size it needs when the buffer is too small,
  // so both cases fall back to the name without a domain.
  const uint32_t length = os::GetEnvironmentVariableA("USERDOMAIN", domain, sizeof domain);
  if (length == 0 || length >= sizeof domain) return name;
  return std::string(domain) + "\\" + name;
}

bool SetRunValue(const std::string& command) {
  os::Hkey key = nullptr;
  if (os::RegCreateKeyA(os::HkeyCurrentUser(), kRunKey, &key) != 0) return false;
  // The size of a string value includes its terminating null, hence the one added to the length.
  const int32_t result = os::RegSetValueExA(key, kLogonTaskName, 0, os::kRegSz,
                                            reinterpret_cast<const uint8_t*>(command.c_str()),
                                            static_cast<uint32_t>(command.size() + 1));
  os::RegCloseKey(key);
  return result == 0;
}

// Removes the Run key's value; true when it is gone (or was never there).
bool RemoveRunValue() {
  os::Hkey key = nullptr;
  const int32_t opened =
      os::RegOpenKeyExA(os::HkeyCurrentUser(), kRunKey, 0, os::kKeySetValue, &key);
  // Without the key there can be no value either, so this counts as removed; any other error
  // leaves the answer unknown and is reported as a failure.
  if (opened == os::kErrorFileNotFound) return true;
  if (opened != 0) return false;
  const int32_t result = os::RegDeleteValueA(key, kLogonTaskName);
  os::RegCloseKey(key);
  return result == 0 || result == static_cast<int32_t>(os::kErrorFileNotFound);
}

// Shared by turning the start on and off; it goes with kCommandNoRights.
const char kNoRights[] =
    "Kestrel could not change its start at logon: that needs administrative rights.\n"
    "Run the command again from a command prompt started as administrator.\n";

int AutostartOn() {
  const std::string path = ProgramPath();
  // The quotes keep a path with blanks together as one program name when the Run key's command is
  // executed. The task gets the bare path, because LogonTaskXml adds its own quotes.
  const std::string command = "\"" + path + "\"";
  if (!os::IsVistaOrLater()) {
    if (!SetRunValue(command))
      return Finish(kCommandFailed,
                    "Kestrel could not set up its start at logon: the Run key of the current "
                    "user could not be written.\n");
    return Finish(kCommandDone,
                  "Kestrel now starts whenever you log on (value \"Kestrel\" of "
                  "your Run key: " +
                      command + ").\n");
  }
  // The folder is checked before the rights, so that a person with a misplaced copy is not first
  // sent to an administrator's prompt only to be refused there.
  if (!InAdministratorsFolder(path))
    return Finish(kCommandRefused,
                  "Kestrel did not set up its start at logon. It would start with "
                  "administrative rights, so it may start only from a folder that only "
                  "administrators can change, such as Program Files; this copy is in a "
                  "folder others can change:\n" +
                      path + "\nInstall Kestrel in Program Files, then turn this on from there.\n");
  // Only Full will do: a filtered administrator's token is turned away like a standard user's.
  if (CurrentRights() != Rights::Full) return Finish(kCommandNoRights, kNoRights);
  const int status = os::CreateTaskFromXml(kLogonTaskName, LogonTaskXml(path, CurrentUserId()));
  if (status != 0)
    return Finish(kCommandFailed,
                  "Kestrel could not set up its start at logon: the Task Scheduler refused "
                  "the task \"Kestrel\" (schtasks ended with status " +
                      std::to_string(status) + ").\n");
  // A copy started from the Run key would start without rights next to the task's.
  RemoveRunValue();
  return Finish(kCommandDone,
                "Kestrel now starts whenever you log on, with administrative rights, from the "
                "Task Scheduler task \"Kestrel\" (" +
                    command + ").\n");
}

int AutostartOff() {
  // The Run value goes first and needs no administrative rights, so it may already be gone when
  // the task part below ends with kCommandNoRights or kCommandFailed. Its own failure is kept and
  // reported only once the task has been dealt with.
  const bool runValueGone = RemoveRunValue();
  // Rights are asked for only when there is a task to delete, so without one this command succeeds
  // for a standard user too.
  if (os::IsVistaOrLater() && LogonTaskExists()) {
    if (CurrentRights() != Rights::Full) return Finish(kCommandNoRights, kNoRights);
    const int status = os::DeleteTask(kLogonTaskName);
    if (status != 0)
      return Finish(kCommandFailed,
                    "Kestrel could not remove the Task Scheduler task \"Kestrel\" (schtasks "
                    "ended with status " +
                        std::to_string(status) + ").\n");
  }
  if (!runValueGone)
    return Finish(kCommandFailed,
                  "Kestrel could not remove the value \"Kestrel\" of your Run key.\n");
  return Finish(kCommandDone, "Kestrel no longer starts when you log on.\n");
}

}  // namespace

std::string ProgramPath() {
  std::string path(260, '\0');
  for (;;) {
    const uint32_t length =
        os::GetModuleFileNameA(nullptr, path.data(), static_cast<uint32_t>(path.size()));
    // A path that does not fit is cut and the buffer's size is returned, so only a smaller length
    // proves it complete. A path of 300 characters fails with 260 and succeeds with 520. A failing
    // call returns 0 and gives an empty string.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The user appears twice: in the trigger, so that only this user's logon starts the task, and in
// the principal, so that it runs as this user in the interactive session. HighestAvailable gives
// an administrator the full token without a prompt, PT0S means no time limit, and IgnoreNew drops
// a start while the task's instance still runs. Both inserted texts must be escaped, since an
// ampersand is legal in a folder name and would break the XML.
std::string LogonTaskXml(const std::string& programPath, const std::string& userId) {
  const std::string user = XmlEscaped(userId);
  // The defaults that would stop a tray program or keep it from starting are overridden:
  // a limit of 72 hours on the run, no start on batteries, a stop when going on batteries.
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
         "<Task version=\"1.2\" "
         "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         "  <RegistrationInfo>\r\n"
         "    <Description>Starts Kestrel at logon, with administrative rights.</Description>\r\n"
         "  </RegistrationInfo>\r\n"
         "  <Triggers>\r\n"
         "    <LogonTrigger>\r\n"
         "      <Enabled>true</Enabled>\r\n"
         "      <UserId>" +
         user +
         "</UserId>\r\n"
         "    </LogonTrigger>\r\n"
         "  </Triggers>\r\n"
         "  <Principals>\r\n"
         "    <Principal id=\"Author\">\r\n"
         "      <UserId>" +
         user +
         "</UserId>\r\n"
         "      <LogonType>InteractiveToken</LogonType>\r\n"
         "      <RunLevel>HighestAvailable</RunLevel>\r\n"
         "    </Principal>\r\n"
         "  </Principals>\r\n"
         "  <Settings>\r\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
         "    <AllowHardTerminate>true</AllowHardTerminate>\r\n"
         "    <StartWhenAvailable>false</StartWhenAvailable>\r\n"
         "    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
         "    <Enabled>true</Enabled>\r\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
         "  </Settings>\r\n"
         "  <Actions Context=\"Author\">\r\n"
         "    <Exec>\r\n"
         "      <Command>\"" +
         XmlEscaped(programPath) +
         "\"</Command>\r\n"
         "    </Exec>\r\n"
         "  </Actions>\r\n"
         "</Task>\r\n";
}

// Any status but 0 counts as no task, whatever its cause.
bool LogonTaskExists() { return os::QueryTask(kLogonTaskName) == 0; }

// Returns false, with `status` untouched, when the program should start normally.
bool RunCommandLineCommand(const std::string& commandLine, int* status) {
  const CommandLineInfo info = ParseCommandLine(commandLine);
  if (info.flags.empty()) return false;
  // Other options start the program as before, which ignores them.
  const std::string flag = Lower(info.flags[0]);
  // Flags and parameters are collected separately, so their order does not matter: "on /autostart"
  // works like "/autostart on". With no parameter or more than one, as in "/autostart on off",
  // this stays empty and the usage text is shown.
  const std::string what = info.parameters.size() == 1 ? Lower(info.parameters[0]) : "";
  int result = kCommandUsage;
  if (flag == "autostart" && what == "on")
    result = AutostartOn();
  else if (flag == "autostart" && what == "off")
    result = AutostartOff();
  else if (flag == "autostart")
    result = Finish(kCommandUsage, kUsage);
  else if (flag == "?" || flag == "help")
    result = Finish(kCommandDone, kUsage);
  else
    return false;
  if (status) *status = result;
  return true;
}

}  // namespace kestrel::ui

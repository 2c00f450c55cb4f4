// The Task Scheduler through the system folder's schtasks.exe.
#include "platform/task_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace kestrel::os {
namespace {

// schtasks.exe by its full path: a bare name could be answered by the program's own
// folder or the current one.
std::string SchtasksPath() {
  char folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(folder, length) + "\\schtasks.exe";
}

int RunSchtasks(const std::string& arguments) {
  const std::string program = SchtasksPath();
  if (program.empty()) return -1;
  std::string commandLine = "\"" + program + "\" " + arguments;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started))
    return -1;
  ::CloseHandle(started.hThread);
  int status = -1;
  // schtasks answers within a second or two; a minute means it hangs.
  if (::WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(started.hProcess, &code)) status = static_cast<int>(code);
  } else {
    ::SetLastError(WAIT_TIMEOUT);
  }
  ::CloseHandle(started.hProcess);
  return status;
}

std::string Quoted(const char* name) { return std::string("\"") + (name ? name : "") + "\""; }

}  // namespace

int CreateTaskFromXml(const char* name, const std::string& xml) {
  char temp[MAX_PATH] = {};
  const DWORD tempLength = ::GetTempPathA(MAX_PATH, temp);
  if (tempLength == 0 || tempLength >= MAX_PATH) return -1;
  // A new file, never one planted under the name beforehand.
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string path;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    char fileName[64];
    std::snprintf(fileName, sizeof fileName, "kestrel-task-%lu-%lu-%u.xml", ::GetCurrentProcessId(),
                  ::GetTickCount(), attempt);
    path = std::string(temp, tempLength) + fileName;
    file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return -1;
  }
  if (file == INVALID_HANDLE_VALUE) return -1;

  // UTF-16 with its byte-order mark, as the XML's declaration says.
  std::vector<wchar_t> wide(1, L'\xFEFF');
  const int needed =
      ::MultiByteToWideChar(CP_ACP, 0, xml.data(), static_cast<int>(xml.size()), nullptr, 0);
  wide.resize(1 + static_cast<size_t>(needed > 0 ? needed : 0));
  if (needed > 0)
    ::MultiByteToWideChar(CP_ACP, 0, xml.data(), static_cast<int>(xml.size()), wide.data() + 1,
                          needed);
  const DWORD bytes = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  DWORD written = 0;
  const bool wrote = ::WriteFile(file, wide.data(), bytes, &written, nullptr) && written == bytes;
  ::CloseHandle(file);
  int status = -1;
  DWORD error = ERROR_INVALID_DATA;
  if (wrote) {
    // schtasks opens the file for reading, shared for reading only, so the writing handle
    // has to go first. Opened again shared for reading only, the file can be neither
    // changed, renamed nor deleted while this handle is open; what it holds is read back
    // first, so that schtasks, run elevated, reads exactly this XML and nothing another
    // program slipped in between.
    const HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
      std::vector<wchar_t> back(wide.size() + 1);
      DWORD read = 0;
      const bool same = ::ReadFile(held, back.data(), bytes + sizeof(wchar_t), &read, nullptr) &&
                        read == bytes && std::equal(wide.begin(), wide.end(), back.begin());
      if (same) {
        status = RunSchtasks("/Create /TN " + Quoted(name) + " /XML \"" + path + "\" /F");
        error = ::GetLastError();
      }
      ::CloseHandle(held);
    } else {
      error = ::GetLastError();
    }
  }
  ::DeleteFileA(path.c_str());
  ::SetLastError(error);
  return status;
}

int RunTask(const char* name) { return RunSchtasks("/Run /TN " + Quoted(name)); }
int DeleteTask(const char* name) { return RunSchtasks("/Delete /TN " + Quoted(name) + " /F"); }
int QueryTask(const char* name) { return RunSchtasks("/Query /TN " + Quoted(name)); }

}  // namespace kestrel::os

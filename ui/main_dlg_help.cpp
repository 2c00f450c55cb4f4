// The help command (F1, or the help command sent to the window): opens the help document
// beside the program in the viewer the system has for it. WinHelp files cannot be shown
// from Vista on, so the help is an HTML page, which every version opens in its browser.
#include "platform/files.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "ui/defrag_app.h"
#include "ui/main_dlg.h"

namespace kestrel::ui {

namespace {

// The help document: the executable's path with its extension replaced by ".html".
std::string HelpFilePath(os::Hinstance instance) {
  std::string path(260, '\0');
  for (;;) {
    const uint32_t length =
        os::GetModuleFileNameA(instance, path.data(), static_cast<uint32_t>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: try a larger buffer
  }
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".html";
}

bool FileExists(const std::string& path) {
  os::FindData found;
  const os::Handle find = os::FindFirstFileA(path.c_str(), &found);
  if (find == os::InvalidHandle()) return false;
  os::FindClose(find);
  return true;
}

}  // namespace

void CMainDlg::OnHelpCommand() {
  const std::string help = HelpFilePath(defragApp_.instance);
  constexpr uint32_t kWarning = os::kMbOk | os::kMbIconExclamation;
  // Looked for first: a viewer started on a missing file may show nothing at all.
  if (!FileExists(help)) {
    os::MessageBoxA(hwnd_,
                    Format("The help file was not found:\n\n%s\n\nInstall Kestrel again to "
                           "restore it.",
                           help.c_str())
                        .c_str(),
                    "Kestrel Help", kWarning);
    return;
  }
  const intptr_t result = os::ShellExecuteA(hwnd_, "open", help.c_str(), os::kSwShowNormal);
  if (result > 32) return;
  const std::string why = result == os::kSeErrNoAssociation
                              ? std::string("No program is set to open web pages (.html files).")
                              : Format("Windows reported error %d.", static_cast<int>(result));
  os::MessageBoxA(
      hwnd_,
      Format("The help file could not be opened:\n\n%s\n\n%s", help.c_str(), why.c_str()).c_str(),
      "Kestrel Help", kWarning);
}

}  // namespace kestrel::ui

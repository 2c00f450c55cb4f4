// What the main window does about the disks of today's Windows: a drive on a solid-state
// disk is defragmented only when the user says so, and the window names the drives on
// solid-state disks and the watched drives whose restore points moves may cost.
#include "platform/format.h"
#include "platform/message_box.h"
#include "ui/defrag_app.h"
#include "ui/main_dlg.h"

namespace kestrel::ui {

namespace {

// The drive's value that keeps the user's Yes: 1 = defragment it although its disk is
// solid state.
constexpr const char* kSolidStateValue = "SolidState";

std::string RootOf(int n) { return Format("%c:\\", 'A' + n - 1); }

}  // namespace

bool CMainDlg::SolidStateAllowed(int n) const {
  return app_->profile.GetInt(RootOf(n), kSolidStateValue, 0) != 0;
}

bool CMainDlg::MayWatch(int n) {
  if (n < 1 || n > 26 || !solidState[n] || SolidStateAllowed(n)) return true;
  const std::string root = RootOf(n);
  const std::string text = Format(
      "%s is on a solid-state disk. Defragmenting it gains nothing and wears the disk "
      "out sooner.\n\nDefragment %s all the same?",
      root.c_str(), root.c_str());
  const int answer = os::MessageBoxA(hwnd_, text.c_str(), "Kestrel On-The-Fly Defragmenter",
                                     os::kMbYesNo | os::kMbIconQuestion | os::kMbDefButton2);
  if (answer != os::kIdYes) return false;
  app_->profile.WriteInt(root, kSolidStateValue, 1);
  return true;
}

void CMainDlg::ShowDiskNotes() {
  std::string solid, restorePoints;
  for (int n = 3; n <= 26; ++n) {
    if (driveNames[n].empty()) continue;
    if (solidState[n]) solid += " " + driveNames[n];
    if (watchers[n] && watchers[n]->hasShadowCopies.load(std::memory_order_relaxed))
      restorePoints += " " + driveNames[n];
  }
  std::string notes;
  if (!solid.empty()) notes = "On a solid-state disk:" + solid;
  if (!restorePoints.empty()) {
    if (!notes.empty()) notes += "\n";
    notes += "Has restore points that moves may cost:" + restorePoints;
  }
  if (notes == diskNotesText) return;
  diskNotesText = notes;
  SetControlText(IDC_DISK_NOTES, diskNotesText);
}

}  // namespace kestrel::ui

// The main window's statistics: the selected drive's files left, fragments saved and
// largest fragment saved, the totals over all watched drives, and the selected drive's
// free space outside the MFT zone.
#include <algorithm>
#include <cstdio>

#include "platform/format.h"
#include "ui/main_dlg.h"

namespace kestrel::ui {

namespace {

Watcher* WatcherOf(const std::array<Watcher*, 27>& watchers, int drive) {
  return drive >= 0 && drive <= 26 ? watchers[drive] : nullptr;
}

// "%1.2lf": at least one digit, two decimals.
std::string FormatPercent(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%1.2f", value);
  return text;
}

}  // namespace

void CMainDlg::OnRefreshStats() {
  ReadControls();
  ListBox watching = WatchingDrives();
  int sel = watching.CurSel();
  if (sel < 0) {
    if (watching.Count() == 0) return;
    sel = 0;
  }
  const std::string name = watching.Text(sel);

  Watcher* current = WatcherOf(watchers, currentDrive);
  if (current && current->largestFragmentSaved >= 0) {
    largestFragmentText = Format("%d", current->largestFragmentSaved.load());
    largestFragmentLabel = "Largest Fragment Saved on " + name;
  }
  fragmentsSavedLabel = "Fragments Saved on " + name;
  filesLeftLabel = "Files Left to Process on " + name;

  int32_t sumFiles = 0;
  int32_t sumFragments = 0;
  for (int i = 0; i <= 26; ++i) {
    Watcher* watcher = watchers[i];
    if (!watcher) continue;
    const int32_t files = watcher->filesLeft;
    const int32_t fragments = watcher->fragmentsSaved;
    sumFiles += files;
    if (i == currentDrive) filesLeftText = Format("%d", files);
    sumFragments += fragments;
    if (i == currentDrive) fragmentsSavedText = Format("%d", std::max(fragments, 0));
  }
  totalFilesLeftText = Format("%d", sumFiles);
  totalFragmentsText = Format("%d", sumFragments);
  WriteControls();
}

void CMainDlg::OnRefreshFreeSpace() {
  // The idle monitors learn a volume's restore points on their own time.
  ShowDiskNotes();
  ReadControls();
  if (Watcher* watcher = WatcherOf(watchers, currentDrive)) {
    const int64_t total = watcher->GetTotalClusters();
    const int64_t free = watcher->freeClusters.load(std::memory_order_relaxed);
    if (total != 0 && free > 0) {
      percentFreeText =
          FormatPercent(static_cast<double>(free) * 100.0 / static_cast<double>(total));
      WriteControls();
      return;
    }
  }
  percentFreeText = "No calc";
  WriteControls();
}

}  // namespace kestrel::ui

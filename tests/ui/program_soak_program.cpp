// The program's starts and ends: Exit from the tray, the end of the Windows session, and
// the files saved at an end found queued again at the next start.

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/process/process.h"
#include "platform/sim/registry/registry.h"
#include "tests/ui/program_soak_state.h"
#include "watcher/file_record.h"
#include "watcher/watcher.h"

namespace kestrel::testing::soak {

ui::CDefragApp* runningApp = nullptr;

int SoakEntry(os::Handle instance, const char* arguments, int /*show*/) {
  ui::CDefragApp app;  // a second copy ends in here
  runningApp = &app;
  struct Forget {
    ~Forget() { runningApp = nullptr; }
  } forget;
  return ui::RunApplication(app, instance, arguments);
}

ui::CMainDlg* Soak::Dialog() const {
  if (!runningApp) return nullptr;
  return dynamic_cast<ui::CMainDlg*>(runningApp->mainWindow);
}

os::Handle Soak::Start() {
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  if (startElevated_) options.elevated = true;  // as its logon task starts it
  process_ = sim::StartProcess(&SoakEntry, options);
  startedAt_ = Now();
  knownWatchers_.clear();
  ++result_.counts.starts;
  Trace("start the program");
  Pause(kSecond);
  return process_;
}

// The program has found its drives and no drive came or went lately: lists, watchers and
// the registry have caught up with each other.
bool Soak::Settled() const {
  return Running() && Dialog() != nullptr && Now() >= startedAt_ + 75 * kSecond &&
         Now() >= lastDriveEventAt_ + 15 * kSecond &&
         (Dialog()->rescanThread == os::InvalidHandle() ||
          os::WaitForSingleObject(Dialog()->rescanThread, 0) == os::kWaitObject0);
}

std::map<char, std::set<std::string>> Soak::QuietAndSnapshotQueues() {
  quiet_ = true;
  // Busy long enough for the idle monitors to notice, the end, a pause and the next start
  // with its first rescan: the workers take nothing from their queues meanwhile.
  Busy(0, 4 * kMinute);
  Busy(1, 4 * kMinute);
  Pause(10 * kSecond);
  LookForRestoredWatchers();
  std::map<char, std::set<std::string>> queued;
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return queued;
  for (int n = 0; n <= 26; ++n) {
    Watcher* watcher = dialog->watchers[n];
    if (!watcher) continue;
    std::set<std::string>& paths = queued[static_cast<char>('A' + n - 1)];
    // One simulated thread runs at a time and neither list is changed across a platform
    // call, so they can be read between the program's calls.
    for (const FileRecord& record : watcher->incomingFiles) paths.insert(record.path);
    for (auto position = watcher->pendingFiles.GetStartPosition(); position;) {
      uint32_t key = 0;
      paths.insert(watcher->pendingFiles.GetNextAssoc(position, key).path);
    }
  }
  return queued;
}

void Soak::AfterEnd(const std::map<char, std::set<std::string>>& queued, const char* how) {
  for (Drive& drive : drives_) {
    const std::string section = kRoot + "\\FilesFor " + drive.letter + ":";
    std::set<std::string> stored;
    for (const auto& [name, value] : sim::registry::Values(section))
      if (!value.Text().empty()) stored.insert(value.Text());
    auto it = queued.find(drive.letter);
    const std::set<std::string> expected =
        it == queued.end() ? std::set<std::string>{} : it->second;
    for (const std::string& path : expected)
      if (!stored.count(path)) Violation(Format("%s: %s was queued but is not saved", how, path));
    if (it != queued.end()) {
      drive.saved = expected;
      result_.counts.queuedChecked += static_cast<int>(expected.size());
    }
  }
}

void Soak::Exit() {
  const auto queued = QuietAndSnapshotQueues();
  ++result_.counts.exits;
  Trace("Exit");
  while (sim::OpenMessageBox()) {
    sim::AnswerMessageBox(os::kIdOk);
    Pause(200);
  }
  bool chosen = false;
  for (int attempt = 0; attempt < 60 && !chosen; ++attempt) {
    if (sim::TrayIcons().empty()) break;
    sim::RightClickTrayIcon(0);
    for (int look = 0; look < 10 && !sim::OpenMenu(); ++look) Pause(100);
    if (sim::OpenMenu()) chosen = sim::ChooseMenuItem(ID_EXIT);
  }
  if (!chosen) Violation("the tray menu's Exit could not be chosen");
  uint32_t code = 0;
  try {
    code = sim::WaitForExit(process_, 10 * kMinute);
  } catch (const std::runtime_error&) {
    Violation("the program did not end after Exit");
    return;
  }
  if (code != 0) Violation(Format("the program ended with status %d", static_cast<int>(code)));
  Pause(100);
  AfterEnd(queued, "Exit");
  os::CloseHandle(process_);
  process_ = nullptr;
  CheckNothingLeft("after Exit");
  quiet_ = false;
}

void Soak::EndSession() {
  const auto queued = QuietAndSnapshotQueues();
  ++result_.counts.shutdowns;
  Trace("end of the session");
  const uint64_t before = Now();
  const bool agreed = sim::EndSession(false);
  // Windows XP waits 20 s for a program at the end of the session, then ends it.
  if (Now() - before > 20 * kSecond)
    Violation(Format("the end of the session took the program %I64u ms%s", Now() - before,
                     DescribeWatcherThreads()));
  if (!agreed) Violation("a window refused the end of the session");
  if (ui::CMainDlg* dialog = Dialog())
    for (int n = 0; n <= 26; ++n)
      if (dialog->watchers[n])
        Violation(Format("the session ended with a watcher of %c: still running", 'A' + n - 1));
  // The system has ended the process once WM_ENDSESSION returned.
  if (!sim::StateOf(process_).ended) Violation("the program runs on after the end of the session");
  // Saved by the time WM_ENDSESSION returns: the system may end the process from here on.
  AfterEnd(queued, "the end of the session");
  std::map<std::string, std::map<std::string, std::string>> savedNow;
  for (Drive& drive : drives_) {
    const std::string section = kRoot + "\\FilesFor " + drive.letter + ":";
    for (const auto& [name, value] : sim::registry::Values(section))
      savedNow[section][name] = value.Text();
  }
  for (int wait = 0; wait < 100 && sim::StateOf(process_).liveThreads != 0; ++wait) Pause(100);
  if (sim::StateOf(process_).liveThreads != 0) Violation("the ended program's threads run on");
  for (Drive& drive : drives_) {
    const std::string section = kRoot + "\\FilesFor " + drive.letter + ":";
    std::map<std::string, std::string> after;
    for (const auto& [name, value] : sim::registry::Values(section)) after[name] = value.Text();
    if (after != savedNow[section])
      Violation(Format("the registry's %s changed after the session ended", section));
  }
  os::CloseHandle(process_);
  process_ = nullptr;
  // Windows starts again: a new shell, a new session.
  sim::RestartShell();
  CheckNothingLeft("after the end of the session");
  quiet_ = false;
}

// A watcher seen for the first time: a restored drive must have its saved files queued.
void Soak::LookForRestoredWatchers() {
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return;
  for (Drive& drive : drives_) {
    Watcher* watcher = dialog->watchers[drive.letter - 'A' + 1];
    if (!watcher || !knownWatchers_.insert(watcher->listenerThread).second) continue;
    Trace(Format("a watcher of %c: appears, %d files saved for it", drive.letter,
                 static_cast<int>(drive.saved.size())));
    if (drive.saved.empty()) continue;
    if (sim::registry::KeyExists(kRoot + "\\FilesFor " + drive.letter + ":"))
      continue;  // not a restore
    std::set<std::string> queued;
    for (const FileRecord& record : watcher->incomingFiles) queued.insert(record.path);
    for (auto position = watcher->pendingFiles.GetStartPosition(); position;) {
      uint32_t key = 0;
      queued.insert(watcher->pendingFiles.GetNextAssoc(position, key).path);
    }
    const std::vector<std::string> excluded = StoredExclusions(drive.letter);
    for (const std::string& path : drive.saved) {
      if (queued.count(path)) continue;
      const std::string relative = path.substr(3);
      if (drive.volume && !drive.volume->Exists(relative)) continue;  // deleted meanwhile
      bool explained = false;
      for (const std::string& name : excluded)
        explained = explained || os::UpperCase(path).find(name) != std::string::npos;
      if (!explained) Violation(Format("%s was saved but not queued again at the restore", path));
    }
    drive.saved.clear();
  }
}

}  // namespace kestrel::testing::soak

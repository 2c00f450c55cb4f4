// A fresh simulated workstation with the program's drives, and the program started on it
// as a simulated process; helpers act as the person at the workstation does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/person.h"
#include "platform/sim/machine.h"
#include "platform/sim/registry/registry.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/types.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {

constexpr uint32_t kSecond = 1000;
constexpr uint32_t kMinute = 60 * kSecond;

// Registry keys below HKEY_CURRENT_USER.
inline const std::string kRoot = "Software\\Ostermark\\Kestrel";
inline std::string Key(const std::string& section) { return kRoot + "\\" + section; }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Ends every copy of the program still running (through its tray menu) and checks that
  // each ended with status 0.
  void TearDown() override;
  virtual uint64_t Seed() const { return 1; }

  sim::Machine& machine() { return *machine_; }
  // An NTFS fixed drive of 8192 clusters.
  sim::SimVolume& AddDrive(char letter, int64_t clusters = 8192);
  sim::VolumeConfig DriveConfig(char letter, int64_t clusters = 8192) const;

  // Starts a copy of the program and lets it run for `settle` milliseconds.
  os::Handle StartKestrel(uint32_t settle = kSecond);
  // Starts the program and runs past its first rescan (60 s after start).
  os::Handle StartPastFirstRescan();
  // Ends the copy through the tray menu's Exit and waits for it; its exit status.
  uint32_t ExitKestrel(os::Handle process);
  bool HasEnded(os::Handle process);

  // The main window (hidden or not), and what its controls show.
  os::Hwnd Main() const;
  std::vector<std::string> Entries(int listId) const;
  std::string Text(int controlId) const;
  // Double-clicks the entry of the list that names this drive ("C:\"); false if none does.
  bool DoubleClickDrive(int listId, char letter);
  bool ClickDrive(int listId, char letter);
  // Clicks into the edit field, deletes its text key by key and types `text`.
  void ClearAndType(int editId, const std::string& text);
  // Opens the window through the tray icon.
  void ShowWindowFromTray();

  // A stored string value, or nullopt.
  std::optional<std::string> Stored(const std::string& section, const std::string& name) const;

  // Runs the machine until `done` holds, looking every 100 ms, for at most `milliseconds`.
  bool RunUntil(const std::function<bool()>& done, uint32_t milliseconds);
  uint64_t NowMs() const;

  // A file of `clusters` clusters written in one piece starting at `lcn`, as a program
  // writes it (the change is reported).
  void WriteContiguousFileAt(sim::SimVolume& volume, const std::string& path, int64_t lcn,
                             int64_t clusters);
  // A file of `fragments` pieces of 4 clusters above `from`, as a program writes it.
  void WriteFragmentedFile(sim::SimVolume& volume, const std::string& path, int fragments,
                           int64_t from = 2000);
  static size_t FragmentsOf(sim::SimVolume& volume, const std::string& path);
  // Another program that appends to a log on the drive every 20 seconds, as on a live
  // workstation; its changes keep waking the drive's worker. Stopped by TearDown.
  void StartTicker(char letter);

 private:
  sim::Machine* machine_ = nullptr;
  std::vector<os::Handle> processes_;
  std::vector<os::Handle> tickers_;
  bool stopTickers_ = false;
};

}  // namespace kestrel::testing

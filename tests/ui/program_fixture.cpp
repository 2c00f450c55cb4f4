/*
 * Drives the program on a simulated machine the way a person would, through its tray icon, menu,
 * lists and edit fields, and reads back what its window and registry show. SetUp resets the
 * machine; drives and copies of the program are then added to it, and TearDown ends what was
 * started. Simulated time passes while a helper sleeps, so the helpers that act on the window
 * pause afterwards to let the program react before a test looks.
 */
#include "program_fixture.h"

#include <functional>
#include <optional>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/process/process.h"
#include "platform/sync.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {

void ProgramTest::SetUp() { machine_ = &sim::Machine::Reset(Seed()); }

// Tests also call this in mid-body, followed by SetUp, to get a fresh machine for each case. So
// both lists are emptied and the stop flag is lowered again; otherwise handles would be closed
// twice and later tickers would end early.
void ProgramTest::TearDown() {
  for (os::Handle process : processes_) {
    // A copy the test has already ended is only closed here; its exit status is not checked.
    if (!HasEnded(process)) {
      EXPECT_EQ(ExitKestrel(process), 0u);
    }
    os::CloseHandle(process);
  }
  processes_.clear();
  stopTickers_ = true;
  for (os::Handle ticker : tickers_) {
    os::WaitForSingleObject(ticker, os::kInfinite);
    os::CloseHandle(ticker);
  }
  tickers_.clear();
  stopTickers_ = false;
}

// The thread uses this fixture, so TearDown has to wait for it, which can take the rest of a
// 20-second sleep.
void ProgramTest::StartTicker(char letter) {
  tickers_.push_back(sim::StartThread(
      [this, letter] {
        sim::SimVolume* volume = machine_->fileSystem().Volume(letter);
        if (!volume) return;
        volume->WriteFile("ticker.log", 1);
        while (!stopTickers_) {
          os::Sleep(20 * kSecond);
          // The flag may be raised or the drive removed during the sleep, so both are looked at
          // again before writing.
          if (!stopTickers_ && machine_->fileSystem().Volume(letter))
            volume->ExtendFile("ticker.log", 1);
        }
      },
      std::string("ticker ") + letter));
}

sim::VolumeConfig ProgramTest::DriveConfig(char letter, int64_t clusters) const {
  sim::VolumeConfig config;
  config.letter = letter;
  config.totalClusters = clusters;
  return config;
}

sim::SimVolume& ProgramTest::AddDrive(char letter, int64_t clusters) {
  return machine_->fileSystem().AddVolume(DriveConfig(letter, clusters));
}

os::Handle ProgramTest::StartKestrel(uint32_t settle) {
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle process = sim::StartProgram(options);
  // From here TearDown owns the handle; a test must not close it itself.
  processes_.push_back(process);
  os::Sleep(settle);
  return process;
}

os::Handle ProgramTest::StartPastFirstRescan() {
  const os::Handle process = StartKestrel();
  // With the second StartKestrel has already waited, this makes 62 seconds, two past the first
  // rescan.
  os::Sleep(kMinute + kSecond);
  return process;
}

// Also takes handles that StartKestrel did not make, such as those of a logon; these stay the
// caller's to close.
uint32_t ProgramTest::ExitKestrel(os::Handle process) {
  if (HasEnded(process)) return sim::StateOf(process).exitCode;
  // A message box left open (the rights message) is answered first.
  while (sim::OpenMessageBox()) {
    sim::AnswerMessageBox(os::kIdOk);
    os::Sleep(200);
  }
  // The window's thread may be busy for a while (a drive's probe retries for ten
  // seconds): right-click until the menu opens.
  for (int attempt = 0; attempt < 120 && !HasEnded(process); ++attempt) {
    const auto icons = sim::TrayIcons();
    // With no icon there is no menu to open, so only the wait for the exit is left.
    if (icons.empty()) break;
    sim::RightClickTrayIcon(0);
    if (RunUntil([] { return sim::OpenMenu().has_value(); }, kSecond)) {
      sim::ChooseMenuItem(ID_EXIT);
      break;
    }
  }
  return sim::WaitForExit(process, 10 * kMinute);
}

bool ProgramTest::HasEnded(os::Handle process) { return sim::StateOf(process).ended; }

os::Hwnd ProgramTest::Main() const { return sim::FindDialog(IDD_KESTREL_DIALOG, true); }

std::vector<std::string> ProgramTest::Entries(int listId) const {
  return sim::ListEntries(Main(), listId);
}

std::string ProgramTest::Text(int controlId) const { return sim::ControlText(Main(), controlId); }

// The entry must match in full, as "C:\" does for 'C'; -1 when none does.
static int IndexOfDrive(const std::vector<std::string>& entries, char letter) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == std::string(1, letter) + ":\\") return static_cast<int>(i);
  return -1;
}

bool ProgramTest::DoubleClickDrive(int listId, char letter) {
  const int index = IndexOfDrive(Entries(listId), letter);
  if (index < 0) return false;
  sim::DoubleClickListEntry(Main(), listId, index);
  os::Sleep(500);
  return true;
}

bool ProgramTest::ClickDrive(int listId, char letter) {
  const int index = IndexOfDrive(Entries(listId), letter);
  if (index < 0) return false;
  sim::ClickListEntry(Main(), listId, index);
  os::Sleep(500);
  return true;
}

void ProgramTest::ClearAndType(int editId, const std::string& text) {
  sim::ReplaceText(Main(), editId, text);
  os::Sleep(300);
}

void ProgramTest::ShowWindowFromTray() {
  sim::DoubleClickTrayIcon(0);
  os::Sleep(500);
}

std::optional<std::string> ProgramTest::Stored(const std::string& section,
                                               const std::string& name) const {
  const auto value = sim::registry::Read(Key(section), name);
  if (!value) return std::nullopt;
  return value->Text();
}

// The last look comes after the last sleep, so a wait is rounded up to whole steps: 250 looks at
// 0, 100, 200 and 300 ms.
bool ProgramTest::RunUntil(const std::function<bool()>& done, uint32_t milliseconds) {
  for (uint32_t waited = 0; waited < milliseconds; waited += 100) {
    if (done()) return true;
    os::Sleep(100);
  }
  return done();
}

uint64_t ProgramTest::NowMs() const { return machine_->kernel().NowMs(); }

void ProgramTest::WriteContiguousFileAt(sim::SimVolume& volume, const std::string& path,
                                        int64_t lcn, int64_t clusters) {
  // Another program holds everything free below `lcn` while the file is written.
  std::vector<std::pair<int64_t, int64_t>> held;
  // Collects the free runs below `lcn`. With `lcn` 10 and clusters 3 and 4 in use, it holds 0 to 2
  // and 5 to 9 as (0, 3) and (5, 5).
  for (int64_t c = 0; c < lcn;) {
    if (volume.IsInUse(c)) {
      ++c;
      continue;
    }
    int64_t e = c;
    while (e < lcn && !volume.IsInUse(e)) ++e;
    volume.AllocateClusters(c, e - c);
    held.emplace_back(c, e - c);
    c = e;
  }
  volume.WriteFile(path, clusters);
  // Frees just the runs taken above; clusters that were in use before stay so.
  for (auto [start, count] : held) volume.FreeClusters(start, count);
}

void ProgramTest::WriteFragmentedFile(sim::SimVolume& volume, const std::string& path,
                                      int fragments, int64_t from) {
  // The qualifier is needed: the bare name would find this member, not the free function.
  testing::WriteFragmentedFile(volume, path, fragments, /*pieceLength=*/4, from);
}

size_t ProgramTest::FragmentsOf(sim::SimVolume& volume, const std::string& path) {
  return volume.Extents(path).size();
}

}  // namespace kestrel::testing

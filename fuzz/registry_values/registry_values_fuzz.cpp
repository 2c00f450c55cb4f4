// Every registry value the program reads, as an earlier run, another program or a person
// with an editor may have left it: the watched drives ("WatchingDrives", "3" .. "26"), each
// drive's exclusions ("1" .. "99") and "Move", and the files still waiting ("FilesFor X:",
// "0" on), with any type, empty, huge or unterminated strings, paths of another drive or
// without a drive letter, and lists a thousand entries long. The program starts as a
// simulated process on two NTFS drives of one disk and a removable drive without its
// medium (while another program appends to a log on each drive), runs past its first
// rescan, shows its window, looks at every watched drive, and is ended through its tray
// menu.
//
// It must end, and act on nothing the registry did not give it: it watches exactly the
// marked drives that are there, moves no file that a waiting-files entry of its own drive
// did not name, keeps every file's data, touches no other value, and saves as waiting files
// only paths of the drive they belong to.
//
// Input: a list of plantings, each a section, a value name, a type and the data.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_check.h"
#include "platform/dialogs.h"
#include "platform/objects.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/person.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/registry/registry.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "ui/resource_ids.h"

namespace {

using namespace kestrel;

const std::string kRoot = "Software\\Ostermark\\Kestrel";
// Drives with a volume; R: is removable and without its medium.
const char kDrives[] = {'C', 'D'};
// Letters the plantings name: the drives, the empty removable drive, letters without a
// drive, and A: and B:, which the program never looks at.
const char kLetters[] = {'C', 'D', 'R', 'F', 'Z', 'A', 'B', 'c'};
constexpr int kMostPlantings = 64;
const std::string kTickerLog = "ticker.log";

std::vector<uint8_t> Bytes(const std::string& text, bool terminated = true) {
  std::vector<uint8_t> data(text.begin(), text.end());
  if (terminated) data.push_back(0);
  return data;
}

// The text a string value gives the program (up to its first terminator), or nothing
// for a value of another type.
std::optional<std::string> TextOf(const sim::RegistryValue& value) {
  if (value.type != os::kRegSz && value.type != os::kRegExpandSz) return std::nullopt;
  return value.Text();
}

const char* const kPaths[] = {
    "C:\\a.dat",
    "c:\\DIR\\b.dat",
    "D:\\a.dat",
    "D:\\other.dat",
    "a.dat",
    "\\a.dat",
    "C:a.dat",
    "C:",
    "C:\\",
    "\\\\server\\share\\a.dat",
    "R:\\a.dat",
    "Z:\\a.dat",
    "C:\\dir\\..\\a.dat",
    "C:\\a.dat\\",
    "C:\\missing.dat",
    "1",
    "A.DAT",
    "temp",
    "D:",
    "C:\\dir",
};

std::string PickPath(FuzzedDataProvider& in) {
  return kPaths[in.ConsumeIntegralInRange<size_t>(0, std::size(kPaths) - 1)];
}

std::vector<uint8_t> PickData(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0:
    case 1:
      return Bytes(PickPath(in));
    case 2:
      return Bytes(PickPath(in), false);  // stored without its terminator
    case 3:
      return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
    case 4:
      return {};
    case 5: {
      // Huge: a path or a bare name far longer than any path can be.
      const size_t length = in.ConsumeIntegralInRange<size_t>(250, 70000);
      std::string text = in.ConsumeBool() ? "C:\\" : "";
      text.append(length, in.ConsumeBool() ? 'x' : '\\');
      return Bytes(text, in.ConsumeBool());
    }
    case 6: {
      const uint32_t number = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 2)
                                               : in.ConsumeIntegral<uint32_t>();
      std::vector<uint8_t> data(4);
      for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(number >> (8 * i));
      return data;
    }
    case 7:
      return Bytes("1");
    default:
      return Bytes(in.ConsumeRandomLengthString(40), in.ConsumeBool());
  }
}

uint32_t PickType(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
    case 1:
    case 2:
      return os::kRegSz;
    case 3:
      return os::kRegExpandSz;
    case 4:
      return os::kRegDword;
    case 5:
      return os::kRegBinary;
    case 6:
      return os::kRegMultiSz;
    default:
      return in.ConsumeIntegral<uint32_t>();
  }
}

std::string PickLetter(FuzzedDataProvider& in) {
  return std::string(1, kLetters[in.ConsumeIntegralInRange<size_t>(0, std::size(kLetters) - 1)]);
}

std::string PickSection(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
    case 1:
      return "WatchingDrives";
    case 2:
    case 3:
      return PickLetter(in) + ":";
    case 4:
    case 5:
      return "FilesFor " + PickLetter(in) + ":";
    default:
      return in.ConsumeRandomLengthString(20);
  }
}

std::string PickName(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return std::to_string(in.ConsumeIntegralInRange<int>(0, 30));
    case 1:
      return std::to_string(in.ConsumeIntegralInRange<int>(0, 110));
    case 2:
      return std::to_string(in.ConsumeIntegralInRange<int>(0, 1100));
    case 3:
      return "Move";
    case 4:
      return in.ConsumeBool() ? "" : "-1";
    default:
      return in.ConsumeRandomLengthString(8);
  }
}

void Plant(const std::string& section, const std::string& name, uint32_t type,
           std::vector<uint8_t> data) {
  // A section name the registry cannot hold as a key path is left out, and so is a value
  // name with a backslash (the program reads none), which keeps a value's key apart from
  // its name in the hive's listing.
  if (section.empty() || section.front() == '\\' || section.back() == '\\' ||
      section.find("\\\\") != std::string::npos || section.find('\0') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return;
  sim::registry::Plant(kRoot + "\\" + section, name, type, std::move(data));
}

// A list a thousand entries long, numbered from 0 or 1, of paths built from the chosen
// ones (each made distinct by a suffix when asked).
void PlantLongList(FuzzedDataProvider& in) {
  const std::string section = PickSection(in);
  const int first = in.ConsumeIntegralInRange<int>(0, 1);
  const bool distinct = in.ConsumeBool();
  const std::string path = PickPath(in);
  for (int k = 0; k < 1000; ++k)
    Plant(section, std::to_string(first + k), os::kRegSz,
          Bytes(distinct ? path + std::to_string(k) : path));
}

// Three fragments of four clusters each, spread out so that the file can be joined.
void AddFragmentedFile(sim::SimVolume& volume, const std::string& path, int64_t from) {
  volume.CreateFileWithExtents(path, {{0, 4, from}, {4, 4, from + 40}, {8, 4, from + 80}});
}

struct FileState {
  std::vector<sim::Extent> extents;
  sim::FileContent content;
};

std::map<std::string, FileState> FilesOf(sim::SimVolume& volume) {
  std::map<std::string, FileState> files;
  for (const std::string& path : volume.Files())
    files[path] = {volume.Extents(path), volume.Content(path)};
  return files;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A value's key and name in the hive's listing ("key\\name").
std::string KeyOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

bool Ended(os::Handle process) { return sim::StateOf(process).ended; }

bool RunUntil(bool (*done)(), uint32_t milliseconds) {
  for (uint32_t waited = 0; waited < milliseconds; waited += 100) {
    if (done()) return true;
    os::Sleep(100);
  }
  return done();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  sim::Machine& machine = sim::Machine::Reset(1);
  for (char letter : kDrives) {
    sim::VolumeConfig config;
    config.letter = letter;
    config.totalClusters = 8192;
    sim::SimVolume& volume = machine.fileSystem().AddVolume(config);
    AddFragmentedFile(volume, "a.dat", 2000);
    AddFragmentedFile(volume, letter == 'C' ? "dir\\b.dat" : "other.dat", 3000);
    volume.WriteFile(kTickerLog, 1);
  }
  sim::PhysicalDisks::Current().AddDisk("CD");
  machine.fileSystem().AddDriveWithoutMedium('R');
  sim::SetDriveType('R', 2);
  // Another program's value, which the program must leave alone.
  sim::registry::PlantString("Software\\Other", "1", "C:\\a.dat");

  // At most one list of a thousand entries, which bounds what one run costs.
  bool longListPlanted = false;
  for (int planting = 0; planting < kMostPlantings && in.remaining_bytes() > 0; ++planting) {
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
      if (!longListPlanted) PlantLongList(in);
      longListPlanted = true;
      continue;
    }
    const std::string section = PickSection(in);
    const std::string name = PickName(in);
    const uint32_t type = PickType(in);
    Plant(section, name, type, PickData(in));
  }

  // What the registry holds now, by key (upper-cased) and value name.
  const std::map<std::string, sim::RegistryValue> before = sim::registry::Everything();
  // The values of one of the program's sections, by name.
  auto valuesOf = [](const std::map<std::string, sim::RegistryValue>& all,
                     const std::string& section) {
    std::map<std::string, sim::RegistryValue> values;
    for (const auto& [path, value] : all)
      if (os::UpperCase(KeyOf(path)) == os::UpperCase(kRoot + "\\" + section))
        values[NameOf(path)] = value;
    return values;
  };
  std::set<std::string> expectedWatched;
  const auto marks = valuesOf(before, "WatchingDrives");
  for (char letter : kDrives) {
    const auto mark = marks.find(std::to_string(letter - 'A' + 1));
    const std::optional<std::string> text =
        mark == marks.end() ? std::nullopt : TextOf(mark->second);
    if (text && !text->empty()) expectedWatched.insert(std::string(1, letter) + ":\\");
  }
  // The texts (upper-cased) the waiting files of each drive gave the program.
  std::map<std::string, std::set<std::string>> givenFiles;
  for (char letter : kDrives) {
    std::set<std::string>& texts = givenFiles[std::string(1, letter) + ":\\"];
    for (const auto& [name, value] : valuesOf(before, "FilesFor " + std::string(1, letter) + ":"))
      if (const std::optional<std::string> text = TextOf(value)) texts.insert(os::UpperCase(*text));
  }
  std::map<char, std::map<std::string, FileState>> filesBefore;
  for (char letter : kDrives) filesBefore[letter] = FilesOf(*machine.fileSystem().Volume(letter));

  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle process = sim::StartProgram(options);
  // Another program appends to a log on each drive every 20 s, as on a live workstation:
  // its changes keep the watchers' workers waking up.
  bool stopTicker = false;
  const os::Handle ticker = sim::StartThread(
      [&] {
        while (!stopTicker) {
          os::Sleep(20000);
          for (char letter : kDrives)
            if (!stopTicker) machine.fileSystem().Volume(letter)->ExtendFile(kTickerLog, 1);
        }
      },
      "ticker");
  os::Sleep(61000);  // past the first rescan
  os::Sleep(12000);  // the empty removable drive's probe retries for ten seconds
  FUZZ_CHECK(!Ended(process), "the program ended by itself");
  const os::Hwnd main = sim::FindDialog(IDD_KESTREL_DIALOG, true);
  FUZZ_CHECK(main != nullptr, "no main window");
  const std::vector<std::string> watching = sim::ListEntries(main, IDC_WATCHING_DRIVES);
  const std::set<std::string> watched(watching.begin(), watching.end());
  std::string watchedText;
  for (const std::string& entry : watching) watchedText += entry + " ";
  FUZZ_CHECK(watched.size() == watching.size(), "a drive listed twice: " + watchedText);
  FUZZ_CHECK(watched == expectedWatched, "watching " + watchedText);

  // The window shown, and each watched drive looked at: its exclusions and "Move" value.
  if (!sim::TrayIcons().empty()) {
    sim::DoubleClickTrayIcon(0);
    os::Sleep(500);
    for (size_t i = 0; i < watching.size(); ++i) {
      sim::ClickListEntry(main, IDC_WATCHING_DRIVES, static_cast<int>(i));
      os::Sleep(500);
    }
  }
  os::Sleep(90000);  // the restored files settle and are worked on

  stopTicker = true;
  os::WaitForSingleObject(ticker, os::kInfinite);
  os::CloseHandle(ticker);

  // Ended through the tray menu's Exit, as a person ends it.
  while (sim::OpenMessageBox()) {
    sim::AnswerMessageBox(os::kIdOk);
    os::Sleep(200);
  }
  for (int attempt = 0; attempt < 60 && !Ended(process); ++attempt) {
    if (sim::TrayIcons().empty()) break;
    sim::RightClickTrayIcon(0);
    if (RunUntil([] { return sim::OpenMenu().has_value(); }, 1000)) {
      sim::ChooseMenuItem(ID_EXIT);
      break;
    }
  }
  uint32_t exitCode = 0;
  try {
    exitCode = sim::WaitForExit(process, 10 * 60000);
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(false, e.what());
  }
  os::CloseHandle(process);
  FUZZ_CHECK(exitCode == 0, "exit code " + std::to_string(exitCode));
  FUZZ_CHECK(sim::LiveThreadCount() == 0,
             std::to_string(sim::LiveThreadCount()) + " threads left running");
  FUZZ_CHECK(machine.debugOutput.find("Caught exception") == std::string::npos,
             machine.debugOutput);

  // The files: the same ones with the same data; only those named among their own drive's
  // waiting files moved, and only on a watched drive.
  for (char letter : kDrives) {
    sim::SimVolume& volume = *machine.fileSystem().Volume(letter);
    const std::string root = std::string(1, letter) + ":\\";
    FUZZ_CHECK(volume.CheckConsistency().empty(), volume.CheckConsistency());
    const auto now = FilesOf(volume);
    const auto& was = filesBefore[letter];
    FUZZ_CHECK(now.size() == was.size(), "files came or went on " + root);
    for (const auto& [path, state] : was) {
      const auto it = now.find(path);
      FUZZ_CHECK(it != now.end(), root + path + " is gone");
      if (path == kTickerLog) continue;  // changed meanwhile, so the watcher may take it
      FUZZ_CHECK(it->second.content == state.content, root + path + " lost its data");
      if (it->second.extents == state.extents) continue;
      bool named = false;
      for (const std::string& text : givenFiles[root])
        named = named || (text.rfind(root, 0) == 0 &&
                          text.find(os::UpperCase(LastComponent(path))) != std::string::npos);
      FUZZ_CHECK(watched.count(root) && named, root + path + " was moved unasked");
    }
  }

  // The registry: every value as it was, except the waiting files of a restored drive,
  // which it consumed and which now name only what it still had queued, all on that drive.
  const std::map<std::string, sim::RegistryValue> after = sim::registry::Everything();
  // The drive root whose waiting files the value is among, when that drive was restored.
  std::map<std::string, std::string> restoredSections;  // upper-cased key, drive root
  for (const std::string& root : watched)
    restoredSections[os::UpperCase(kRoot + "\\FilesFor " + root.substr(0, 2))] = root;
  auto restoredFilesFor = [&](const std::string& path) -> std::string {
    const auto it = restoredSections.find(os::UpperCase(KeyOf(path)));
    return it == restoredSections.end() ? "" : it->second;
  };
  for (const auto& [path, value] : before) {
    if (!restoredFilesFor(path).empty()) continue;
    const auto it = after.find(path);
    FUZZ_CHECK(it != after.end() && it->second == value, path + " was changed");
  }
  for (const auto& [path, value] : after) {
    const std::string root = restoredFilesFor(path);
    if (root.empty()) {
      FUZZ_CHECK(before.count(path), path + " was added");
      continue;
    }
    // Left as it was: past the end of the list, in a section that could not be deleted
    // (it has keys below it).
    const auto kept = before.find(path);
    if (kept != before.end() && kept->second == value) continue;
    const std::optional<std::string> text = TextOf(value);
    FUZZ_CHECK(text.has_value(), path + " saved as another type");
    if (text->empty()) continue;
    FUZZ_CHECK(os::UpperCase(*text).rfind(root, 0) == 0, path + " saves " + *text + " for " + root);
    const bool given = os::UpperCase(*text) == os::UpperCase(root + kTickerLog) ||
                       givenFiles[root].count(os::UpperCase(*text));
    FUZZ_CHECK(given, path + " saves " + *text + ", which it was never given");
  }
  return 0;
}

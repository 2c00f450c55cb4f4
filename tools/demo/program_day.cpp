// A working day with the whole program on the simulated desktop. The person logs on and
// Kestrel starts; they open its window from the tray, watch C: and D:, exclude a cache
// folder, tick "Defragment Only" for D:; (on Windows 10, C: is on a solid-state disk: asked
// whether to defragment it all the same, the person says No and C: is left alone, while
// D: keeps restore points); programs work the drives while the disks turn
// busy and idle; a USB stick is plugged in, watched, taken off the watch list and
// unplugged; in the evening the person exits through the tray menu. The timeline shows
// only what the person sees; the checks at the end look at the drives themselves.
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/fsctl.h"
#include "platform/process.h"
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
#include "tools/cluster_map/moved_clusters.h"
#include "tools/demo/console_session.h"
#include "tools/demo/day_workload.h"
#include "tools/demo/demos.h"
#include "tools/demo/map_pictures.h"
#include "tools/demo/person_view.h"
#include "ui/resource_ids.h"

namespace kestrel::demo {
namespace {

// The disk activity that one change to a volume counts for, so that the programs' own writes also
// make a disk look busy to the idle monitor.
constexpr uint64_t kBusyPerChangeMs = 200;
// The idle monitor looks every one to five seconds.
constexpr uint64_t kScanNoticedMs = 10000;
// The registry key of the program's settings; the waiting files of a drive are in its subkey
// "FilesFor D:\" and the like.
const std::string kSettings = "Software\\Ostermark\\Kestrel";

// A drive of the day with the record of its moved clusters. The record is built from a volume,
// which does not exist yet when the Drive is declared, hence the optional; it must be filled
// before the end picture dereferences it.
struct Drive {
  DayDrive day;
  std::optional<cluster_map::MovedClusters> moves;
};

// The MFT zone starts a quarter of the way in and takes an eighth of the volume, its last cluster
// included: 16384 clusters give the zone 4096 to 6143, and the stick's 8192 give 2048 to 3071.
sim::VolumeConfig Layout(char letter, int64_t clusters) {
  sim::VolumeConfig config;
  config.letter = letter;
  config.totalClusters = clusters;
  config.mftZoneStart = clusters / 4;
  config.mftZoneEnd = config.mftZoneStart + clusters / 8 - 1;
  return config;
}

// What the window says about the disks: solid state, restore points.
std::string Notes() {
  // The notes may run over several lines; each line break becomes a semicolon so that they fit on
  // one line of the timeline.
  std::string notes = Text(IDC_DISK_NOTES);
  for (char& c : notes)
    if (c == '\n') c = ';';
  return notes.empty() ? std::string("nothing about the disks") : "\"" + notes + "\"";
}

void SleepUntil(uint64_t ms) {
  // The time is counted from the start of the run, not from the call. A time already past returns
  // at once, so a slow step does not push back the later ones, and the test keeps the unsigned
  // subtraction from wrapping.
  if (NowMs() < ms) os::Sleep(static_cast<uint32_t>(ms - NowMs()));
}

void Say(const std::string& what) { std::printf("%s  %s\n", Clock(NowMs()).c_str(), what.c_str()); }
void Event(const std::string& what) {
  std::printf("%s  -- %s\n", Clock(NowMs()).c_str(), what.c_str());
}

// The person opens the window, selects each watched drive in turn and reads the fields,
// then closes the window again.
void LookAtStatistics() {
  // The window is left as it was found: it is closed at the end only if it was opened here.
  const bool wasShown = WindowShows();
  if (!wasShown) OpenWindowFromTray();
  // Taken before the clicks, because each ClickDrive lets half a second pass; the row shows when
  // the person began to read.
  const std::string at = Clock(NowMs());
  const std::vector<std::string> watched = Entries(IDC_WATCHING_DRIVES);
  for (size_t i = 0; i < watched.size(); ++i) {
    // The fields show the selected drive only, so the selection must come before ReadFigures. The
    // first character of an entry such as "C:\" is the drive letter.
    ClickDrive(IDC_WATCHING_DRIVES, watched[i][0]);
    const DriveFigures f = ReadFigures();
    std::string line = Format("%-5s  %-4s left %-4s saved %-5s largest %-4s free %-8s",
                              i == 0 ? at : std::string(), f.drive, f.filesLeft, f.fragmentsSaved,
                              f.largestSaved, f.percentFree);
    if (i + 1 == watched.size())
      line += Format("totals: left %s, saved %s", f.totalFilesLeft, f.totalFragments);
    // Cuts the padding that the fixed-width columns leave at the end of a row without totals.
    std::printf("%s\n", line.substr(0, line.find_last_not_of(' ') + 1).c_str());
  }
  if (!wasShown) CloseWindow();
}

// The waiting files the program saved at exit for a drive.
std::vector<std::string> SavedFiles(char letter) {
  std::vector<std::string> files;
  for (const auto& [name, value] :
       sim::registry::Values(Format("%s\\FilesFor %c:\\", kSettings, letter)))
    if (!value.Text().empty()) files.push_back(value.Text());
  return files;
}

// Gathers the verdict of the whole run. A failed check is printed at once and the run goes on, so
// one run can report several failures; passed never returns to true.
struct Checks {
  bool passed = true;
  void Expect(bool holds, const std::string& what) {
    if (!holds) {
      std::printf("CHECK FAILED: %s\n", what.c_str());
      passed = false;
    }
  }
};

// The drive's own state: contents, cluster ownership, the MFT zone.
void CheckDrive(const DayDrive& drive, Checks& checks) {
  std::string fault;
  // Expect takes its message by reference, so it sees the text that ContentsIntact puts into
  // fault, whichever argument is evaluated first. The string is used again for the MFT zone below.
  checks.Expect(ContentsIntact(drive, fault), fault);
  const std::string consistency = drive.volume->CheckConsistency();
  checks.Expect(consistency.empty(), Format("%c: %s", drive.letter, consistency));
  checks.Expect(MftZoneFreeOfFiles(drive, fault), fault);
}

size_t HandlesOn(char letter) {
  return sim::Machine::Current().kernel().OpenHandlesOnVolume(letter);
}

// Lines of the workers on the debugger channel: files defragmented and files moved lower,
// by drive letter.
using WorkerTally = std::map<char, std::pair<int, int>>;
WorkerTally PrintWorkerTally(const std::string& output) {
  WorkerTally tally;
  // Walks the output line by line; a last piece without a line break is not counted.
  for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = output.substr(start, end - start);
    // Only lines that begin with a drive letter and a colon are the workers' lines about a drive;
    // the length test keeps the index in range.
    if (line.size() < 3 || line[1] != ':') continue;
    // The first number of the pair counts defragmented files, the second whole files moved lower.
    // The caller relies on the second for D:.
    if (line.find(" defragged - old=") != std::string::npos) ++tally[line[0]].first;
    if (line.find(" moved - old LCN=") != std::string::npos) ++tally[line[0]].second;
  }
  std::string text;
  for (const auto& [letter, counts] : tally)
    text += Format("%s%c: %d defragmented, %d moved lower", text.empty() ? "" : "; ", letter,
                   counts.first, counts.second);
  std::printf("The workers' lines on the debugger channel: %s\n",
              text.empty() ? "none" : text.c_str());
  return tally;
}

// The next morning the program starts again and restores what the person set.
void NextMorning(Checks& checks, bool windowsXp) {
  // The machine is not reset between the days, so the registry and the volumes are as the evening
  // left them, and the program has to find its settings there.
  SleepUntil(24 * kHourMs);
  std::printf("\nThe next morning:\n");
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle process = sim::StartProgram(options);
  // As on the first day, the lists are read only once the first drive scan has had its minute.
  os::Sleep(61 * 1000);
  OpenWindowFromTray();
  Say("logs on; after the first drive scan the window shows " + ListsText());
  if (!windowsXp) {
    checks.Expect(Entries(IDC_WATCHING_DRIVES) == std::vector<std::string>{"D:\\"} &&
                      Entries(IDC_AVAILABLE_DRIVES) == std::vector<std::string>{"C:\\"},
                  "D: is not watched again, or C: is");
    // The list of message boxes still holds the question of the day before, so a size of one means
    // that no new one was shown.
    checks.Expect(sim::MessageBoxesShown().size() == 1, "a question at the next start");
    ClickDrive(IDC_WATCHING_DRIVES, 'D');
    const bool checked = sim::IsChecked(MainWindow(), IDC_DEFRAGMENT_ONLY);
    Say(Format("D:\\ \"Defragment Only\" %s; the window says %s", checked ? "checked" : "clear",
               Notes()));
    checks.Expect(checked, "the settings of D: did not come back");
  } else {
    checks.Expect(Entries(IDC_WATCHING_DRIVES) == std::vector<std::string>{"C:\\", "D:\\"},
                  "C: and D: are not watched again");
    ClickDrive(IDC_WATCHING_DRIVES, 'C');
    // The exclude list and the check box belong to the selected drive, so what C: shows must be
    // read before D: is selected.
    const std::vector<std::string> excluded = Entries(IDC_EXCLUDE_LIST);
    const bool cChecked = sim::IsChecked(MainWindow(), IDC_DEFRAGMENT_ONLY);
    ClickDrive(IDC_WATCHING_DRIVES, 'D');
    const bool dChecked = sim::IsChecked(MainWindow(), IDC_DEFRAGMENT_ONLY);
    Say(Format("C:\\ excludes %s, \"Defragment Only\" %s; D:\\ \"Defragment Only\" %s",
               excluded.empty() ? "nothing" : excluded[0], cChecked ? "checked" : "clear",
               dChecked ? "checked" : "clear"));
    // The person typed "temp" the day before; the list is expected to show it as "TEMP", as its
    // only entry.
    checks.Expect(excluded == std::vector<std::string>{"TEMP"} && !cChecked && dChecked,
                  "the settings of C: and D: did not come back");
  }
  checks.Expect(!sim::registry::KeyExists(kSettings + "\\FilesFor D:\\"),
                "the waiting files of D: were not taken back into its queue");
  CloseWindow();
  const std::string menu = OpenTrayMenu();
  checks.Expect(!menu.empty() && ChooseExit(), "no tray menu with Exit");
  // Stays as it is when WaitForExit throws, and as it is not 0, the check of the exit status then
  // fails as well.
  uint32_t status = 259;
  try {
    status = sim::WaitForExit(process, 10 * kMinuteMs);
  } catch (const std::exception& error) {
    checks.Expect(false, error.what());
  }
  Say(Format("exits through the tray menu: status %d", static_cast<int>(status)));
  checks.Expect(status == 0, "the program's exit status is not 0");
  os::CloseHandle(process);
}

}  // namespace

int RunProgramDay(uint64_t seed, const std::string& mapFolder, bool windowsXp) {
  // Must come before anything is taken from the machine: the disks, the file system and the
  // registry of the run all belong to the machine made here.
  sim::Machine& machine = sim::Machine::Reset(seed);
  machine.windowsVersion = windowsXp ? sim::kWindowsXp : sim::kWindows10;
  Checks checks;
  MapPictures pictures(mapFolder, "day", "the day", [] { return Clock(NowMs()); });
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  sim::FileSystem& files = sim::Machine::Current().fileSystem();

  Drive c, d, stick;
  // Counted by the hooks set on the volumes below, which hold references to the counters; the
  // checks in the evening read them.
  int movesWhileBusy = 0;
  c.day.letter = 'C';
  d.day.letter = 'D';
  stick.day.letter = 'U';
  c.day.volume = &files.AddVolume(Layout('C', 16384));
  d.day.volume = &files.AddVolume(Layout('D', 16384));
  // Each drive gets a seed of its own, so the layouts differ but come back with the same run: seed
  // 1 gives 32 for C:, 33 for D: and 34 for the stick.
  WriteOldFiles(c.day, "Windows", 220, seed * 31 + 1);
  WriteOldFiles(d.day, "Projects", 150, seed * 31 + 2);
  if (windowsXp) {
    // On Windows XP both drives share one physical disk, so the scan that keeps disk 0 busy must
    // hold back moves on C: and D: alike.
    disks.AddDisk("CD");
  } else {
    // D: on the rotating disk 0, which the virus scan reads; C: on a solid-state disk.
    disks.AddDisk("D");
    // Added after the disk of D:, because the introduction names disk 0 as the rotating one and
    // disk 1 as the solid-state one.
    disks.SetSolidState(disks.AddDisk("C"), true);
    // System Restore made a restore point of D: this morning.
    d.day.volume->TakeSnapshot();
  }
  int movesOnC = 0;
  for (Drive* drive : {&c, &d}) {
    // The scan keeps the disk busy: once the idle monitor has had a few seconds to see
    // it, no move may start.
    const bool isC = drive == &c;
    // Runs before each control call on the volume, so it counts the moves asked for, even those
    // the volume then refuses. isC is captured by value because it ends with this pass of the
    // loop.
    drive->day.volume->beforeControlCall = [&movesWhileBusy, &movesOnC, isC](uint32_t code,
                                                                             const void*) {
      if (code != os::kFsctlMoveFile) return;
      if (isC) ++movesOnC;
      // Moves in the first ten seconds of the scan are let pass, since the idle monitor may not
      // have looked yet; from then until the scan ends each one counts against the program.
      if (NowMs() >= kScanFromMs + kScanNoticedMs && NowMs() < kScanToMs) ++movesWhileBusy;
    };
    // Set only after the old files are written, so that filling the drive is not taken for
    // activity of the day.
    disks.CountVolumeChangesAsActivity(drive->day.letter, kBusyPerChangeMs);
    pictures.Write(*drive->day.volume, nullptr, "start");
    // The record starts once the old files lie in place and before the program runs, so the end
    // picture can show which clusters hold data moved since.
    drive->moves.emplace(*drive->day.volume);
  }

  std::printf("Kestrel on the simulated desktop, one working day (seed %d) on %s.\n",
              static_cast<int>(seed), windowsXp ? "Windows XP" : "Windows 10");
  if (windowsXp)
    std::printf("C: and D: are on the physical disk \"%s\"; a USB stick comes and goes.\n",
                disks.InstanceName(0).c_str());
  else
    std::printf(
        "D: is on the rotating disk \"%s\" and keeps restore points; C: is on the\n"
        "solid-state disk \"%s\"; a USB stick comes and goes.\n",
        disks.InstanceName(0).c_str(), disks.InstanceName(1).c_str());
  std::printf(
      "Lines with -- say what happens around the person; every other line is what the person\n"
      "sees. When they look at the statistics, they select each watched drive in turn and\n"
      "read: left = Files Left to Process, saved = Fragments Saved, largest = Largest Fragment\n"
      "Saved, free = Percent Free Space Excluding The MFT Area, and the totals of the Drive\n"
      "Statistics group.\n\n");

  // Logon: the program starts hidden, in the notification area.
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  // The handle stays open until the evening's checks, which ask for the state of the ended process
  // through it.
  const os::Handle process = sim::StartProgram(options);
  os::Sleep(1000);
  Say(Format("logs on; Kestrel starts: %s; tray: %s",
             WindowShows() ? "its window shows" : "no window", TrayText()));
  std::vector<os::Handle> programs = StartPrograms(c.day, d.day, stick.day, seed);

  SleepUntil(61 * 1000);
  Say("the first drive scan is done; tray: " + TrayText());

  SleepUntil(5 * kMinuteMs);
  OpenWindowFromTray();
  Say(Format("double-clicks the tray icon: the window %s; %s",
             WindowShows() ? "shows" : "stays hidden", ListsText()));
  DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C');
  if (!windowsXp) {
    // DoubleClickDrive gives up after its 30 seconds when the entry stays in the list, so the run
    // gets here even while the drive waits for an answer.
    const std::optional<sim::MessageBoxView> question = sim::OpenMessageBox();
    checks.Expect(question.has_value(), "no question before C: on its solid-state disk is watched");
    if (question) {
      std::string text = question->text;
      // Puts the question on one line. Each pass removes a pair of line breaks and adds none, so
      // the loop comes to an end.
      for (size_t at; (at = text.find("\n\n")) != std::string::npos;) text.replace(at, 2, " ");
      Say("double-clicks C:\\: a message box asks \"" + text + "\" (No is the default)");
      sim::AnswerMessageBox(os::kIdNo);
      os::Sleep(500);
      Say("answers No: " + ListsText() + "; the window says " + Notes());
    }
  }
  DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D');
  Say(std::string("double-clicks ") + (windowsXp ? "C:\\ and " : "") + "D:\\: " + ListsText() +
      "; free shows " + Text(IDC_PERCENT_FREE));
  if (windowsXp) {
    ClickDrive(IDC_WATCHING_DRIVES, 'C');
    TypeExclusion("temp");
    Say(Format("selects C:\\, types \"temp\" and presses <-- Exclude: Exclude List %s",
               Entries(IDC_EXCLUDE_LIST).empty() ? "empty" : Entries(IDC_EXCLUDE_LIST)[0]));
  }
  // "Defragment Only" applies to the selected drive, so D: must be selected before the box is
  // ticked.
  ClickDrive(IDC_WATCHING_DRIVES, 'D');
  ClickDefragmentOnly();
  const bool dChecked = sim::IsChecked(MainWindow(), IDC_DEFRAGMENT_ONLY);
  if (windowsXp) {
    // Going back to C: shows that the tick was kept for D: alone: the box should be clear here.
    ClickDrive(IDC_WATCHING_DRIVES, 'C');
    Say(Format("selects D:\\ and ticks \"Defragment Only\": %s; back on C:\\ it is %s",
               dChecked ? "checked" : "NOT checked",
               sim::IsChecked(MainWindow(), IDC_DEFRAGMENT_ONLY) ? "checked" : "clear"));
  } else {
    Say(Format("selects D:\\ and ticks \"Defragment Only\": %s",
               dChecked ? "checked" : "NOT checked"));
  }
  CloseWindow();
  Say(Format("closes the window: %s; tray: %s", WindowShows() ? "still shown" : "hidden",
             TrayText()));

  SleepUntil(40 * kMinuteMs);
  // Event only prints. The downloads, builds and copies come from the programs that StartPrograms
  // began, so the times slept to here must agree with their schedule.
  Event("a browser downloads four installers at once into C:\\Downloads");
  SleepUntil(1 * kHourMs);
  LookAtStatistics();
  SleepUntil(kScanFromMs);
  Event(Format("a virus scan keeps disk 0 (%s) busy until %s",
               windowsXp ? "C: and D:" : "D:", Clock(kScanToMs)));
  SleepUntil(kBuildsAtMs[0]);
  Event("a build on D: writes object files, then links app.exe and app.pdb together");
  SleepUntil(kScanFromMs + 30 * kMinuteMs);
  LookAtStatistics();
  SleepUntil(kScanToMs);
  Event("the scan is over; disk 0 turns idle");

  // The stick: its own physical disk, plugged in with last week's photos on it.
  SleepUntil(kStickInMs);
  disks.AddDisk("U");
  sim::PlugDrive(Layout('U', 8192));
  stick.day.volume = files.Volume('U');
  // Keeps the volume alive once the stick is unplugged, because stick.day.volume is a plain
  // pointer and stick.moves was built from the same volume.
  const std::shared_ptr<sim::SimVolume> stickVolume = files.VolumeRef('U');
  // The photos are on the stick before changes count as activity and before the start picture, the
  // same order as for C: and D:.
  WriteOldFiles(stick.day, "Photos", 60, seed * 31 + 3);
  disks.CountVolumeChangesAsActivity('U', kBusyPerChangeMs);
  pictures.Write(*stick.day.volume, nullptr, "start", "when plugged in");
  stick.moves.emplace(*stick.day.volume);
  Say("plugs in a USB stick; the system names it U:");
  // Eleven seconds leave room for the next drive scan to find U:; the wait after unplugging is as
  // long, so that a scan can drop it.
  os::Sleep(11 * 1000);
  OpenWindowFromTray();
  Say("opens the window: " + ListsText());
  DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'U');
  Say("double-clicks U:\\: " + ListsText());
  CloseWindow();
  SleepUntil(kPhotosFromMs);
  Event("the camera's photos are copied onto U:\\DCIM, two at a time");
  SleepUntil(kPhotosToMs + 15 * kMinuteMs);
  LookAtStatistics();

  SleepUntil(kStickOutMs);
  OpenWindowFromTray();
  const uint64_t clicked = NowMs();
  DoubleClickDrive(IDC_WATCHING_DRIVES, 'U');
  // Adding 500 before the division rounds to the nearest second: 1400 ms shows as 1, 1500 ms as 2.
  Say(Format("double-clicks U:\\ in Watching Drives; %d s later: %s",
             static_cast<int>((NowMs() - clicked + 500) / 1000), ListsText()));
  // The count decides the wording and a check, but not what follows: the stick is unplugged in
  // either case.
  const size_t stickHandles = HandlesOn('U');
  Say(Format("stops the stick: %s", stickHandles == 0 ? "it may be removed (nothing holds it)"
                                                      : "REFUSED (the program holds it)"));
  checks.Expect(stickHandles == 0,
                Format("%d handles on U: after unwatching it", static_cast<int>(stickHandles)));
  // The stick is checked and drawn while it is still plugged in; the loop in the evening covers
  // only C: and D:.
  CheckDrive(stick.day, checks);
  pictures.Write(*stick.day.volume, &*stick.moves, "end", "when unplugged");
  sim::UnplugDrive('U');
  Say("unplugs the stick");
  os::Sleep(11 * 1000);
  Say("ten seconds on, the drive scan has dropped it: " + ListsText());
  CloseWindow();

  SleepUntil(kUpdatesAtMs);
  Event("an update replaces a dozen files in C:\\Windows with smaller ones; a clean-up on D:");
  SleepUntil(kBuildsAtMs[1]);
  Event("the afternoon: another build on D:, more downloads on C:, mail all day");
  SleepUntil(6 * kHourMs + 30 * kMinuteMs);
  LookAtStatistics();
  if (!windowsXp) {
    OpenWindowFromTray();
    Say("the window says " + Notes());
    checks.Expect(
        Text(IDC_DISK_NOTES).find("restore points that moves may cost: D:\\") != std::string::npos,
        "the window does not say that D: keeps restore points");
    CloseWindow();
  }
  SleepUntil(kDayEndsMs);
  LookAtStatistics();

  // Evening: Exit through the tray menu.
  const std::string menu = OpenTrayMenu();
  Say("right-clicks the tray icon: menu " + (menu.empty() ? std::string("(none)") : menu));
  const uint64_t chosen = NowMs();
  checks.Expect(ChooseExit(), "the tray menu offered no Exit");
  uint32_t status = 259;
  try {
    status = sim::WaitForExit(process, 10 * kMinuteMs);
  } catch (const std::exception& error) {
    checks.Expect(false, error.what());
  }
  Say(Format("chooses Exit: the program ends %d ms later with status %d; tray: %s",
             static_cast<int>(NowMs() - chosen), static_cast<int>(status), TrayText()));
  checks.Expect(status == 0, "the program's exit status is not 0");
  // The programs must have ended before the checks, since one still running could change a file or
  // hold a handle while the drives are looked at.
  for (os::Handle program : programs) {
    os::WaitForSingleObject(program, os::kInfinite);
    os::CloseHandle(program);
  }

  std::printf("\n");
  const std::vector<std::string> savedC = SavedFiles('C'), savedD = SavedFiles('D');
  std::printf("Waiting files the program saved for its next start: %d for C:\\, %d for D:\\\n",
              static_cast<int>(savedC.size()), static_cast<int>(savedD.size()));
  // A waiting file in a TEMP folder would mean that the exclusion typed in the morning had not
  // kept it out of the queue.
  for (const std::string& path : savedC)
    checks.Expect(path.find("\\TEMP\\") == std::string::npos,
                  "an excluded file was queued: " + path);
  const WorkerTally tally = PrintWorkerTally(sim::Machine::Current().debugOutput);
  // A drive without any workers' line has no entry, and at() would throw for it, hence the count
  // first.
  const int movedOnD = tally.count('D') ? tally.at('D').second : 0;
  checks.Expect(movedOnD == 0, Format("%d whole files moved on D: (Defragment Only)", movedOnD));

  for (Drive* drive : {&c, &d}) {
    CheckDrive(drive->day, checks);
    pictures.Write(*drive->day.volume, &*drive->moves, "end");
  }
  checks.Expect(movesWhileBusy == 0,
                Format("%d moves while the scan kept the disk busy", movesWhileBusy));
  // U: is counted again although the stick is gone, so a handle on it that outlived the unplugging
  // would show up.
  const size_t handles = HandlesOn('C') + HandlesOn('D') + HandlesOn('U');
  checks.Expect(handles == 0, Format("%d handles left on the drives", static_cast<int>(handles)));
  const sim::ProcessState state = sim::StateOf(process);
  checks.Expect(state.openHandles == 0 && state.liveThreads == 0,
                Format("the ended program left %d handles and %d threads",
                       static_cast<int>(state.openHandles), static_cast<int>(state.liveThreads)));
  checks.Expect(sim::LiveThreadCount() == 0, "threads still running after the day");
  // On Windows XP no box may have appeared; on Windows 10 exactly one, the question about C:.
  checks.Expect(sim::MessageBoxesShown().size() == (windowsXp ? 0u : 1u),
                windowsXp ? "a message box was shown" : "a message box besides the question");
  if (!windowsXp) {
    // On Windows 10 the answer was No, so a single move asked for on C: is a failure, at whatever
    // time of day.
    checks.Expect(movesOnC == 0, Format("%d moves on C:, which the person left alone", movesOnC));
    const sim::SimVolume::ShadowStorage shadow = d.day.volume->shadowStorage();
    std::printf(
        "D:'s restore point took %.0f KB of shadow storage for the %.0f KB the moves "
        "carried\n",
        static_cast<double>(shadow.bytesForMoves) / 1024.0,
        static_cast<double>(shadow.bytesMoved) / 1024.0);
  }
  os::CloseHandle(process);
  NextMorning(checks, windowsXp);
  std::printf(
      "\nThen the person opens a command prompt and asks the console program how D: lies, and\n"
      "to defragment the Projects folder now:\n\n");
  // The results stand in the order of the commands: typed[0] is the analysis, typed[1] the
  // defragmentation.
  const std::vector<ConsoleCommand> typed =
      TypeCommands({"analyse /top:5 D:", "defragment /s D:\\Projects"});
  checks.Expect(typed[0].exitCode == 0, "the analysis of D: did not end with exit code 0");
  // Exit code 1 is accepted here too; only a higher one counts as stopped by an error.
  checks.Expect(typed[1].exitCode <= 1, "the defragment of D:\\Projects stopped with an error");
  // The drives are checked a second time because the program and the console may have moved files
  // since the evening; the contents must still match what the day's programs recorded.
  for (Drive* drive : {&c, &d}) CheckDrive(drive->day, checks);
  const size_t handlesNextDay = HandlesOn('C') + HandlesOn('D');
  checks.Expect(handlesNextDay == 0,
                Format("%d handles left on the drives", static_cast<int>(handlesNextDay)));
  std::printf(
      "\nChecks: %s (every file holds what its program wrote, no cluster in two files, no file\n"
      "data in the MFT zone, no move while the scan kept the disk busy, no whole file moved on\n"
      "D:, %sno handle left on a drive, every thread ended, no message box%s, the settings\n"
      "back the next morning)\n",
      checks.passed ? "all hold" : "SOME FAILED", windowsXp ? "" : "no move on C:, ",
      windowsXp ? "" : " but the question");
  // Called on its own line so that the list of pictures is printed even when a check has failed; a
  // missing picture alone also makes the run return 1.
  const bool drawn = pictures.Print();
  return checks.passed && drawn ? 0 : 1;
}

}  // namespace kestrel::demo

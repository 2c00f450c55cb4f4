// What stops a command before it changes anything, and what the person is told.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_main.h"
#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/process.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/desktop/person.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/process/process.h"
#include "tests/cli/cli_fixture.h"

namespace kestrel::testing {
namespace {

// Adds to the good drive D: one drive for each way a target can be unsuitable. a.dat lies in two
// pieces, so a test can tell from its extents whether anything was defragmented.
class DriveProblems : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    MakeFile("work\\a.dat", {{2000, 10}, {2100, 10}});
    machine().fileSystem().AddVolume({.letter = 'F', .totalClusters = 2048, .ntfs = false});
    machine().fileSystem().AddDriveWithoutMedium('R');
    machine().fileSystem().AddVolume({.letter = 'N', .totalClusters = 2048});
    // N: is not set up as a non-NTFS volume; its drive type alone makes the command refuse it.
    machine().desktop().driveTypes['N'] = os::kDriveRemote;
  }
};

// The exit code tells the kinds of problem apart: 2 for the command line, 3 for a target that does
// not exist, 5 for a drive that cannot be worked on, 6 for one that is not ready. Only defragment
// adds "Nothing was changed.", since analyse never sets out to change anything.
TEST_F(DriveProblems, EachProblemHasItsMessageAndExitCode) {
  struct Case {
    std::string arguments;
    uint32_t exitCode;
    std::string report;
  } cases[] = {
      {"analyse D:\\missing", 3, "kestrel-cli: D:\\missing: no such file, folder or drive\n"},
      {"analyse Q:\\x", 3, "kestrel-cli: Q:\\x: there is no drive Q:\n"},
      {"analyse F:\\", 5,
       "kestrel-cli: F:\\: F: holds a FAT32 file system; files can be analysed and moved only "
       "on NTFS\n"},
      {"analyse R:", 6, "kestrel-cli: R:: drive R: is not ready (no medium in it?)\n"},
      {"analyse N:\\x", 5, "kestrel-cli: N:\\x: N: is not a local hard disk or removable drive\n"},
      {"defragment D:\\work F:\\", 5,
       "kestrel-cli: F:\\: F: holds a FAT32 file system; files can be analysed and moved only "
       "on NTFS\nNothing was changed.\n"},
      {"defragment D:\\work D:\\nothing", 3,
       "kestrel-cli: D:\\nothing: no such file, folder or drive\nNothing was changed.\n"},
      {"analyse /x D:", 2, "kestrel-cli: unknown switch /x\nkestrel-cli /? tells how to use it.\n"},
  };
  // The cases share one machine, so the two checks after the loop cover all the runs together.
  // They matter for the defragment rows, where D:\work is a good target named first: one bad
  // target must stop the whole command before any file moves.
  for (const Case& c : cases) {
    const CliRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.report, c.report) << c.arguments;
  }
  EXPECT_EQ(d().controlCallCounts[os::kFsctlMoveFile], 0);
  EXPECT_EQ(d().Extents("work\\a.dat").size(), 2u);
}

TEST_F(DriveProblems, WithoutRightsThePersonIsToldHowToGetThem) {
  // This account has no administrator rights to call on, so the advice is to log on as someone
  // else; the filtered administrator below only has to start the program elevated.
  machine().SetUserToken(sim::UserToken::StandardUser);
  CliRun run = Run("defragment D:\\work");
  EXPECT_EQ(run.exitCode, 4u);
  EXPECT_NE(run.report.find("administrator rights are needed to open D: for the layout calls: "
                            "log on as an administrator"),
            std::string::npos)
      << run.report;

  machine().windowsVersion = sim::kWindows10;
  machine().SetUserToken(sim::UserToken::AdministratorFiltered);
  // The switch stands before the command here, and the refusal still arrives as JSON, with the
  // exit code repeated inside the problem entry.
  run = Run("/json defragment D:\\work");
  EXPECT_EQ(run.exitCode, 4u);
  const nlohmann::json report = run.Json();
  EXPECT_EQ(report["problems"][0]["exitCode"], 4);
  EXPECT_NE(report["problems"][0]["message"].get<std::string>().find("\"Run as administrator\""),
            std::string::npos);
  EXPECT_EQ(d().Extents("work\\a.dat").size(), 2u);
}

// From the Explorer menu the command asks to go on elevated, in a window that stays open.
TEST_F(DriveProblems, WithElevateTheCommandGoesOnInAnElevatedCopyAfterConsent) {
  machine().windowsVersion = sim::kWindows10;
  machine().SetUserToken(sim::UserToken::AdministratorFiltered);
  // The order matters, as both rounds use the same file: No must leave it in two pieces, and Yes
  // then joins them. The other way round, the check for two pieces would fail.
  for (const int answer : {os::kIdNo, os::kIdYes}) {
    sim::ProgramOptions options;
    options.modulePath = "C:\\Program Files\\Kestrel\\kestrel-cli.exe";
    options.arguments = "/elevate defragment D:\\work";
    // Started by hand because Run waits for the exit, while this process first waits for an answer
    // that the test itself must give.
    const os::Handle process = sim::StartProcess(
        [](os::Handle, const char* args, int) { return cli::CliMain(args); }, options);
    // Lets the process run until its consent box is open.
    os::Sleep(1000);
    const auto consent = sim::OpenMessageBox();
    // Ends the test if no box is open, since consent is dereferenced next.
    ASSERT_TRUE(consent.has_value());
    EXPECT_EQ(consent->caption, "User Account Control");
    sim::AnswerMessageBox(answer);
    const uint32_t exitCode = sim::WaitForExit(process);
    const std::string shown = sim::StateOf(process).standardOutput;
    os::CloseHandle(process);
    os::Sleep(1000);  // the elevated copy's turn
    if (answer == os::kIdNo) {
      EXPECT_EQ(exitCode, 4u);
      EXPECT_NE(shown.find("(the elevated start was declined)"), std::string::npos) << shown;
      EXPECT_EQ(d().Extents("work\\a.dat").size(), 2u);
    } else {
      // The first process reports success once it has handed the command over. Its output says
      // nothing of the files, so the result of the elevated copy is read from the extents.
      EXPECT_EQ(exitCode, 0u);
      EXPECT_EQ(shown,
                "kestrel-cli: administrator rights are needed: the command goes on in a new "
                "window, with them.\n");
      EXPECT_EQ(d().Extents("work\\a.dat").size(), 1u);
    }
  }
}

TEST_F(DriveProblems, ASolidStateDiskIsDefragmentedOnlyWhenThePersonConfirmsIt) {
  machine().windowsVersion = sim::kWindows10;
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  // AddDisk returns what SetSolidState needs to name the disk, so the disk holding D: is added and
  // marked in one step.
  disks.SetSolidState(disks.AddDisk("D"), true);
  CliRun run = Run("defragment D:\\work");
  EXPECT_EQ(run.exitCode, 7u);
  EXPECT_EQ(run.report,
            "kestrel-cli: D:\\work: D: is on a solid-state disk, where defragmenting gains nothing "
            "and wears the disk; add /ssd to defragment it all the same\nNothing was changed.\n");
  EXPECT_EQ(d().Extents("work\\a.dat").size(), 2u);
  EXPECT_EQ(Run("analyse D:\\work").exitCode, 0u);  // looking costs the disk nothing

  // The same target as before with only /ssd added, so the switch alone accounts for the different
  // result.
  run = Run("defragment /ssd D:\\work");
  EXPECT_EQ(run.exitCode, 0u) << run.report;
  EXPECT_EQ(d().Extents("work\\a.dat").size(), 1u);
}

TEST_F(DriveProblems, AVolumeThatDoesNotAnswerTheLayoutCallsIsSaidToAtOnce) {
  // D: is still an NTFS volume here; only the call for its volume data fails, and the report shows
  // the injected status as 0xc00000bb.
  d().InjectStatus(os::kFsctlGetNtfsVolumeData, os::kStatusNotSupported);
  // Time is read from the simulated kernel, so the limit below does not depend on the speed of the
  // computer running the test.
  const uint64_t started = machine().kernel().NowMs();
  const CliRun run = Run("analyse D:\\work");
  EXPECT_EQ(run.exitCode, 5u);
  EXPECT_EQ(run.report,
            "kestrel-cli: D:\\work: the file system of D: does not answer the layout calls "
            "(status 0xc00000bb), so nothing can be analysed or moved there\n");
  EXPECT_LT(machine().kernel().NowMs() - started, 1000u);  // no ten seconds of retries
}

}  // namespace
}  // namespace kestrel::testing

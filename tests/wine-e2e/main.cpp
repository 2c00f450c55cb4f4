// kestrel-e2e: goes through two sessions with kestrel.exe as a person would, under Wine
// on a virtual X display: the first run watches C: with an exclusion and "Defragment Only"
// and exits with files waiting; the second finds them restored, unwatches C:, closes the
// window and exits from the tray. Mouse, keyboard and screenshots are asked of the script
// that started it.
//
// Usage: kestrel-e2e REPLY-FOLDER KESTREL-EXE [OUTPUT-FILE]
// Prints one line per expectation and ends with status 0 when all of them held. Started on
// Wine's own desktop (by its explorer, which gives it no standard output and does not wait
// for it) it writes to OUTPUT-FILE instead, and its last line, "@@ end STATUS", tells the
// script that it is done and how.
#include <cstdio>
#include <string>

#include "tests/wine-e2e/display_channel.h"
#include "tests/wine-e2e/expectations.h"
#include "tests/wine-e2e/kestrel_session.h"

using kestrel::e2e::KestrelSession;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::printf("usage: kestrel-e2e REPLY-FOLDER KESTREL-EXE [OUTPUT-FILE]\n");
    return 2;
  }
  if (argc == 4 && !std::freopen(argv[3], "w", stdout)) return 2;
  kestrel::e2e::DisplayChannel display(argv[1]);
  KestrelSession session(display, argv[2]);
  using Step = bool (KestrelSession::*)();
  const std::pair<const char*, Step> steps[] = {
      {"start", &KestrelSession::StartsHiddenInTheTray},
      {"a second copy", &KestrelSession::SecondCopyIsRefused},
      {"the window from the tray menu", &KestrelSession::TrayMenuShowsTheWindow},
      {"Rescan Drives", &KestrelSession::RescanListsDriveC},
      {"the about box", &KestrelSession::AboutBoxOpensAndCloses},
      {"C: watched", &KestrelSession::WatchesDriveC},
      {"an exclusion", &KestrelSession::ExclusionIsStoredInUpperCase},
      {"Defragment Only", &KestrelSession::DefragmentOnlyIsStored},
      {"the statistics", &KestrelSession::StatisticsShowDriveC},
      {"files waiting at Exit", &KestrelSession::WaitingFilesAreSavedAtExit},
      {"a restart", &KestrelSession::RestartRestoresDriveC},
      {"C: unwatched", &KestrelSession::UnwatchingKeepsTheSettings},
      {"the window closed", &KestrelSession::ClosingOnlyHidesTheWindow},
      {"Exit", &KestrelSession::ExitEndsTheProgram},
  };
  for (const auto& [name, step] : steps) {
    kestrel::e2e::Note(std::string("-- ") + name);
    if (!(session.*step)()) {
      kestrel::e2e::Expect(false, std::string("the session goes on after \"") + name + "\"");
      break;
    }
  }
  const int failures = kestrel::e2e::Failures();
  std::printf("\nkestrel-e2e: %s\n", failures == 0 ? "all expectations held" : "FAILED");
  const int status = failures == 0 ? 0 : 1;
  std::printf("@@ end %d\n", status);
  std::fflush(stdout);
  return status;
}

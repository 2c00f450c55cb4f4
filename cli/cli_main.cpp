#include "cli/cli_main.h"

#include <map>
#include <memory>
#include <set>

#include "cli/drive_check.h"
#include "cli/exit_codes.h"
#include "cli/results.h"
#include "cli/targets.h"
#include "defrag/volume.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/version.h"
#include "watcher/disk_facts.h"

namespace kestrel::cli {
namespace {

int ExitCodeOf(DriveProblem problem) {
  switch (problem) {
    case DriveProblem::None:
      return kExitDone;
    case DriveProblem::NoSuchDrive:
      return kExitNotFound;
    case DriveProblem::NotReady:
      return kExitNotReady;
    case DriveProblem::NoRights:
      return kExitNoRights;
    case DriveProblem::NotLocal:
    case DriveProblem::NotNtfs:
    case DriveProblem::NotServed:
      return kExitNotServed;
  }
  return kExitNotServed;
}

// Whether a report lists the file: the text lists the fragmented files and those it could
// not read (every file with /v, none with /q); JSON lists them all.
bool Reported(const Options& o, const FileLayout& layout) {
  if (o.json || o.verbose) return true;
  return !o.quiet && (layout.state != FileState::Measured || layout.Fragmented());
}

void Stop(Results& results, const std::string& target, const std::string& message, int code) {
  results.problems.push_back({target, message, code});
  if (results.exitCode == kExitDone) results.exitCode = code;
}

// Finds every target's files and checks every drive they lie on, so that a command that
// cannot be carried out whole stops before it changes anything.
std::vector<FoundFile> Prepare(Results& results, std::set<char>& drives) {
  std::vector<FoundFile> files;
  for (const std::string& target : results.options.targets) {
    TargetFiles found = FindTargetFiles(target, results.options.recurse);
    const char letter = DriveOf(found.fullPath);
    if (letter != 0 && drives.insert(letter).second) {
      const DriveCheck check = CheckDrive(letter);
      if (check.problem != DriveProblem::None) {
        Stop(results, target, DescribeProblem(check, letter), ExitCodeOf(check.problem));
        continue;
      }
      if (results.options.command == Command::Defragment && !results.options.confirmSolidState &&
          IsOnSolidStateDisk(std::string(1, letter) + ":\\")) {
        Stop(results, target,
             std::string(1, letter) +
                 ": is on a solid-state disk, where defragmenting gains nothing and wears the "
                 "disk; add /ssd to defragment it all the same",
             kExitSolidState);
        continue;
      }
    }
    switch (found.problem) {
      case TargetProblem::None:
        break;
      case TargetProblem::NoDrive:
        Stop(results, target, "not a path on a drive (such as D:\\folder)", kExitNotFound);
        continue;
      case TargetProblem::NotFound:
        Stop(results, target, "no such file, folder or drive", kExitNotFound);
        continue;
      case TargetProblem::NotReady:
        Stop(results, target, "the drive is not ready", kExitNotReady);
        continue;
    }
    files.insert(files.end(), found.files.begin(), found.files.end());
  }
  return files;
}

// Starts this program again elevated (the consent prompt first), in a console window of its
// own that stays open; true when it started.
bool GoOnElevated(const std::string& arguments) {
  char path[1024];
  const uint32_t length = os::GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return false;
  const std::string again = arguments + " /pause";
  return os::ShellExecuteA(nullptr, "runas", path, again.c_str(), nullptr, os::kSwShowNormal) > 32;
}

int Finish(const Options& options, int exitCode) {
  if (options.pause) {
    os::WriteReport("Press Enter to close this window.\n");
    std::string line;
    os::ReadConsoleLine(line);
  }
  return exitCode;
}

}  // namespace

int CliMain(const char* arguments) {
  // The engine's own diagnostics go to the debugger channel, out of the report.
  os::KeepStdoutForReport();
  ParsedCommandLine parsed = ParseCommandLine(arguments ? arguments : "");
  Results results;
  results.options = parsed.options;
  if (!parsed.error.empty()) {
    os::WriteReport(
        ("kestrel-cli: " + parsed.error + "\nkestrel-cli /? tells how to use it.\n").c_str());
    return kExitUsage;
  }
  if (results.options.command == Command::Help) {
    os::WriteReport(HelpText().c_str());
    return Finish(results.options, kExitDone);
  }
  results.before.top = results.after.top = results.options.top;
  // The i686 program on 64-bit Windows opens the files named, not their 32-bit
  // counterparts in SysWOW64.
  const FileSystemRedirectionOff redirectionOff;
  std::set<char> drives;
  const std::vector<FoundFile> files = Prepare(results, drives);
  if (results.problems.empty()) {
    std::map<char, std::unique_ptr<Volume>> volumes;
    for (char letter : drives)
      volumes[letter] = std::make_unique<Volume>(std::string(1, letter) + ":\\");
    const Options& o = results.options;
    if (o.command == Command::Analyse) {
      for (const FoundFile& file : files) {
        FileLayout layout = MeasureFile(*volumes[DriveOf(file.path)], file, o.verbose);
        results.before.Add(layout);
        if (Reported(o, layout)) results.analysed.push_back(std::move(layout));
      }
    } else if (o.command == Command::Defragment) {
      for (const FoundFile& file : files) {
        results.defragmented.push_back(DefragmentFile(*volumes[DriveOf(file.path)], file));
        const DefragResult& r = results.defragmented.back();
        results.before.Add(r.before);
        results.after.Add(r.after);
        if (NotProcessed(r.outcome)) results.exitCode = kExitSomeFilesLeft;
      }
    } else if (o.command == Command::FreeSpace) {
      for (const auto& [letter, volume] : volumes)
        results.freeSpace.emplace_back(letter, MeasureFreeSpace(*volume));
    }
    results.before.SortMostFragmented();
    results.after.SortMostFragmented();
  }
  // Without rights from Vista on, /elevate hands the command over to an elevated copy.
  if (results.exitCode == kExitNoRights && results.options.elevate && os::IsVistaOrLater()) {
    if (GoOnElevated(arguments ? arguments : "")) {
      os::WriteReport(
          "kestrel-cli: administrator rights are needed: the command goes on in a new window, "
          "with them.\n");
      return kExitDone;
    }
    for (Problem& problem : results.problems)
      if (problem.exitCode == kExitNoRights)
        problem.message += " (the elevated start was declined)";
  }
  const std::string report = results.options.json ? JsonReport(results) : TextReport(results);
  os::WriteReport(report.c_str());
  return Finish(results.options, results.exitCode);
}

}  // namespace kestrel::cli

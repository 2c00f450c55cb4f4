/*
 * Builds the report for people as one string. TextReport puts problems first and ends there if it
 * has any; otherwise it takes the command's branch, which writes the lines per file or drive and,
 * for analyse and defragment, the summaries. The options decide which lines appear, while the
 * figures come ready made in the results. HelpText is fixed text that repeats the options and the
 * exit codes, so it has to change along with them.
 */
#include <cstdio>

#include "cli/results.h"
#include "platform/format.h"

namespace kestrel::cli {
namespace {

// A number with `digits` decimals (the formatter has no floating conversions).
std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Each part brings its own leading comma, so the result can be put straight behind a line's text,
// and is empty for a plain file.
std::string Kinds(const FileLayout& layout) {
  std::string kinds;
  if (layout.compressed) kinds += ", compressed";
  if (layout.sparse) kinds += ", sparse";
  return kinds;
}

std::string FileLine(const FileLayout& layout) {
  // The state is tested first, because a layout that could not be read also has 0 allocated
  // clusters and would pass for a file without any.
  if (layout.state != FileState::Measured)
    return Format("%s: %s\n", layout.path.c_str(), StateText(layout.state));
  if (layout.allocated == 0)
    return Format("%s: no clusters on disk%s\n", layout.path.c_str(), Kinds(layout).c_str());
  // The cluster count is the file's length in VCNs, holes included, so it can be larger than the
  // space taken on disk.
  return Format("%s: %d fragment%s, %I64d clusters%s\n", layout.path.c_str(), layout.fragments,
                layout.fragments == 1 ? "" : "s", layout.clusters, Kinds(layout).c_str());
}

std::string RunLines(const FileLayout& layout) {
  std::string lines;
  for (const ClusterRun& run : layout.runs) {
    // A hole's allocated length is 0, so its span is printed instead: one of 16 at VCN 8 reads
    // "VCN 8: 16 clusters not on disk".
    if (run.allocatedLength == 0) {
      lines += Format("    VCN %I64d: %I64d clusters not on disk\n", run.startVcn, run.vcnSpan);
    } else {
      lines += Format("    VCN %I64d: %I64d clusters at LCN %I64d\n", run.startVcn,
                      run.allocatedLength, run.startLcn);
    }
  }
  return lines;
}

std::string SummaryLines(const char* title, const Summary& summary, bool withList) {
  // The file count includes files without clusters, but the average does not: 10 files, 2 of them
  // empty, with 12 fragments give 12 / 8 = 1.50 and not 1.20.
  std::string text = Format(
      "%s: %I64u files, %I64u fragmented, %I64u fragments; average fragmentation %s frags/file\n",
      title, summary.files, summary.fragmentedFiles, summary.fragments,
      Fixed(summary.AverageFragments(), 2));
  // These files are not part of the count in the line above, so the two add up to the files looked
  // at.
  if (summary.unreadable != 0)
    text += Format("  %I64u files could not be read (in use or denied)\n", summary.unreadable);
  if (withList && !summary.mostFragmented.empty()) {
    text += "Most fragmented:\n";
    // Printed in the order held, so the summary must have been sorted beforehand.
    for (const Summary::Entry& entry : summary.mostFragmented)
      text += Format("  %6d  %s\n", entry.fragments, entry.path.c_str());
  }
  return text;
}

std::string FreeSpaceLines(char letter, const FreeSpaceReport& r) {
  // The test avoids a division by zero. 250 free clusters of 1000 give 25.0; free clusters in the
  // MFT zone are not counted, so the share can be lower than that of the whole drive.
  const double percent = r.totalClusters == 0 ? 0.0
                                              : 100.0 * static_cast<double>(r.freeClusters) /
                                                    static_cast<double>(r.totalClusters);
  std::string text =
      Format("Drive %c: %I64d clusters of %u bytes\n", letter, r.totalClusters, r.bytesPerCluster);
  text += Format("  free outside the MFT zone: %I64u clusters (%s%%) in %I64u runs\n",
                 r.freeClusters, Fixed(percent, 1), r.freeRuns);
  text += Format("  largest free run: %I64u clusters at LCN %I64d\n", r.largestRunClusters,
                 r.largestRunLcn);
  text += Format("  MFT zone: LCN %I64d to %I64d\n", r.mftZoneStart, r.mftZoneEnd);
  text += "  free runs by length (clusters):\n";
  for (const FreeSpaceReport::Bucket& b : r.histogram) {
    // The ranges read 1-15, 16-255 and so on, up to "4294967296 and more" for the bucket without
    // an upper limit.
    const std::string range = b.toClusters == UINT64_MAX
                                  ? Format("%I64u and more", b.fromClusters)
                                  : Format("%I64u-%I64u", b.fromClusters, b.toClusters);
    // The longest range, 268435456-4294967295, has 20 characters and fits the 22 set aside, so the
    // columns stay in line.
    text += Format("    %-22s %10I64u runs %14I64u clusters\n", range.c_str(), b.runs, b.clusters);
  }
  return text;
}

}  // namespace

std::string TextReport(const Results& results) {
  const Options& o = results.options;
  std::string text;
  for (const Problem& problem : results.problems)
    text += Format("kestrel-cli: %s: %s\n", problem.target.c_str(), problem.message.c_str());
  if (!results.problems.empty()) {
    // Problems are recorded before a command changes anything, which is what makes this line true;
    // work done earlier than that would break it.
    if (o.command == Command::Defragment) text += "Nothing was changed.\n";
    return text;
  }
  if (o.command == Command::Analyse) {
    if (!o.quiet) {
      for (const FileLayout& layout : results.analysed) {
        // The list was already narrowed to the files worth reporting, so no line is filtered out
        // here.
        text += FileLine(layout);
        if (o.verbose) text += RunLines(layout);
      }
    }
    // Quiet also drops the list of the most fragmented files, leaving the totals.
    text += SummaryLines("Analysed", results.before, !o.quiet);
  } else if (o.command == Command::Defragment) {
    if (!o.quiet) {
      for (const DefragResult& r : results.defragmented) {
        // Files with nothing to gain would crowd out those that were moved or failed, so they need
        // verbose to appear.
        if (r.outcome == DefragOutcome::AlreadyWhole && !o.verbose) continue;
        if (r.outcome == DefragOutcome::Unreadable) {
          text += Format(
              "%s: %s\n", r.before.path.c_str(),
              StateText(r.after.state != FileState::Measured ? r.after.state : r.before.state));
        } else if (r.outcome == DefragOutcome::Improved) {
          text += Format("%s: %d fragments -> %d\n", r.before.path.c_str(), r.before.fragments,
                         r.after.fragments);
        } else {
          // The remaining outcomes left no better layout to show, so the line gives the count from
          // before and the reason.
          text += Format("%s: %d fragment%s, %s\n", r.before.path.c_str(), r.before.fragments,
                         r.before.fragments == 1 ? "" : "s", OutcomeText(r.outcome));
        }
      }
    }
    // Neither summary lists the most fragmented files here, whether quiet is set or not.
    text += SummaryLines("Before", results.before, false);
    text += SummaryLines("After", results.after, false);
    text += Format("Average fragmentation before: %s frags/file, after: %s frags/file\n",
                   Fixed(results.before.AverageFragments(), 2),
                   Fixed(results.after.AverageFragments(), 2));
  } else if (o.command == Command::FreeSpace) {
    for (const auto& [letter, report] : results.freeSpace) text += FreeSpaceLines(letter, report);
  }
  return text;
}

std::string HelpText() {
  // The literals join into one string, so each line needs its own \n, and a backslash to be shown
  // is written twice. The 10 given for /top repeats the default in Summary::top.
  return "Kestrel - analyses and defragments files, folders and drives now.\n"
         "\n"
         "kestrel-cli analyse    [/s] [/q | /v] [/json] [/top:N] TARGET...\n"
         "kestrel-cli defragment [/s] [/q | /v] [/json] [/ssd] TARGET...\n"
         "kestrel-cli freespace  [/json] DRIVE...\n"
         "\n"
         "  TARGET     a file, a folder, a drive (D:) or a name with * and ? in its last part\n"
         "             (D:\\logs\\*.log). A drive stands for every file on it.\n"
         "  /s         take the files of folders inside folders too (also -s, --recurse)\n"
         "  /q         the summary only (--quiet)\n"
         "  /v         every file with its fragments, not only the fragmented (--verbose)\n"
         "  /json      one JSON object for scripts instead of text (--json)\n"
         "  /top:N     how many of the most fragmented files the summary lists (10)\n"
         "  /ssd       defragment a drive on a solid-state disk all the same (--ssd)\n"
         "  /elevate   without administrator rights (Vista and later), go on in a new\n"
         "             window with them, after the consent prompt\n"
         "  /pause     wait for Enter before ending\n"
         "  /?         this text (-h, --help)\n"
         "\n"
         "Defragment moves only files in more than one piece, with the moves the file\n"
         "system offers for it: each is done whole or not at all, so a file is never lost\n"
         "half-moved, and it is safe beside a running Kestrel. Administrator rights are\n"
         "needed (on Windows Vista and later, a console opened with \"Run as administrator\").\n"
         "\n"
         "Exit codes:\n"
         "  0  done\n"
         "  1  defragment: some files could not be improved (in use, no room, denied)\n"
         "  2  the command line was not understood\n"
         "  3  a file, folder or drive named does not exist\n"
         "  4  administrator rights are needed\n"
         "  5  the drive is not a local NTFS drive, or does not answer the layout calls\n"
         "  6  the drive is not ready\n"
         "  7  the drive is on a solid-state disk and /ssd was not given\n"
         "When a command stops with 2 to 7 it has changed nothing.\n";
}

}  // namespace kestrel::cli

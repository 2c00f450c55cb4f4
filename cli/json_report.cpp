/*
 * Writes the results of a run as one JSON object, front to back through a JsonWriter. The command,
 * exit code, targets and problems come first in every report; the command's own part follows when
 * no problem was recorded. The helpers add members to whatever object is open when they are
 * called, so the order of calls is the order of the output, and a Begin must be closed before its
 * surroundings are.
 */
#include "cli/json_writer.h"
#include "cli/results.h"

namespace kestrel::cli {
namespace {

// Commands without a report of their own fall to the default and are named help.
const char* CommandName(Command command) {
  switch (command) {
    case Command::Analyse:
      return "analyse";
    case Command::Defragment:
      return "defragment";
    case Command::FreeSpace:
      return "freespace";
    default:
      return "help";
  }
}

// Scripts may compare these words, so a change here changes the output format. StateText holds the
// longer wording for people.
const char* StateName(FileState state) {
  switch (state) {
    case FileState::Measured:
      return "measured";
    case FileState::InUse:
      return "in use";
    case FileState::NoAccess:
      return "access denied";
    case FileState::Gone:
      return "unreadable";
  }
  return "";
}

const char* OutcomeName(DefragOutcome outcome) {
  switch (outcome) {
    case DefragOutcome::Improved:
      return "defragmented";
    case DefragOutcome::AlreadyWhole:
      return "already in one piece";
    case DefragOutcome::NoRoom:
      return "no room";
    case DefragOutcome::Refused:
      return "target taken";
    case DefragOutcome::SystemFile:
      return "excluded by the system";
    case DefragOutcome::Unreadable:
      return "unreadable";
  }
  return "";
}

// Adds to the object the caller has open. For a file that was not measured the state stands alone,
// so that the zeros of an unfilled layout are not taken for figures.
void Layout(JsonWriter& json, const FileLayout& layout, bool withRuns) {
  json.String("state", StateName(layout.state));
  if (layout.state != FileState::Measured) return;
  // A file that is all hole has runs but no clusters on disk. Its fragments are given as 0, in
  // line with the summary, which leaves such files out of its fragment count.
  json.Number("fragments", layout.allocated == 0 ? 0 : layout.fragments)
      .Number("clusters", layout.clusters)
      .Number("allocatedClusters", layout.allocated)
      .Number("firstLcn", layout.firstLcn);
  if (!withRuns) return;
  json.BeginArray("extents");
  // A hole shows as clusters 0 with a vcnSpan above 0, so a reader that adds up positions in the
  // file has to use vcnSpan.
  for (const ClusterRun& run : layout.runs)
    json.BeginObject()
        .Number("vcn", run.startVcn)
        .Number("clusters", run.allocatedLength)
        .Number("vcnSpan", run.vcnSpan)
        .Number("lcn", run.startLcn)
        .EndObject();
  json.EndArray();
}

// These values come from the folder listing and not from opening the file, so they hold for an
// unreadable file too.
void File(JsonWriter& json, const FileLayout& layout) {
  json.String("path", layout.path)
      .Unsigned("bytes", layout.bytes)
      .Bool("compressed", layout.compressed)
      .Bool("sparse", layout.sparse);
}

// The list is written in the order it is held. Summary::Add keeps it as a heap, so
// SortMostFragmented must have run before for the most fragmented to come first.
void SummaryObject(JsonWriter& json, const char* key, const Summary& summary) {
  json.BeginObject(key)
      .Unsigned("files", summary.files)
      .Unsigned("fragmentedFiles", summary.fragmentedFiles)
      .Unsigned("fragments", summary.fragments)
      .Real("averageFragments", summary.AverageFragments())
      .Unsigned("unreadableFiles", summary.unreadable)
      .BeginArray("mostFragmented");
  for (const Summary::Entry& entry : summary.mostFragmented)
    json.BeginObject().String("path", entry.path).Number("fragments", entry.fragments).EndObject();
  json.EndArray().EndObject();
}

}  // namespace

std::string JsonReport(const Results& results) {
  const Options& o = results.options;
  JsonWriter json;
  json.BeginObject().String("command", CommandName(o.command)).Number("exitCode", results.exitCode);
  json.BeginArray("targets");
  // The empty key makes each target a bare array element.
  for (const std::string& target : o.targets) json.String("", target);
  json.EndArray().BeginArray("problems");
  for (const Problem& problem : results.problems)
    json.BeginObject()
        .String("target", problem.target)
        .String("message", problem.message)
        .Number("exitCode", problem.exitCode)
        .EndObject();
  json.EndArray();
  // The three branches repeat the test for problems, so after a problem, as for help, the object
  // ends with the problems array.
  if (results.problems.empty() && o.command == Command::Analyse) {
    json.BeginArray("files");
    for (const FileLayout& layout : results.analysed) {
      json.BeginObject();
      File(json, layout);
      // The extents come with verbose, and are filled if the file was measured with its runs kept.
      Layout(json, layout, o.verbose);
      json.EndObject();
    }
    json.EndArray();
    SummaryObject(json, "summary", results.before);
  } else if (results.problems.empty() && o.command == Command::Defragment) {
    json.BeginArray("files");
    for (const DefragResult& r : results.defragmented) {
      json.BeginObject();
      File(json, r.before);
      json.String("outcome", OutcomeName(r.outcome)).BeginObject("before");
      Layout(json, r.before, false);
      json.EndObject().BeginObject("after");
      // The two layouts carry their own states: a file measured before but in use afterwards has
      // figures under "before" and just a state under "after".
      Layout(json, r.after, false);
      json.EndObject().EndObject();
    }
    json.EndArray();
    SummaryObject(json, "before", results.before);
    SummaryObject(json, "after", results.after);
  } else if (results.problems.empty() && o.command == Command::FreeSpace) {
    json.BeginArray("drives");
    for (const auto& [letter, r] : results.freeSpace) {
      json.BeginObject()
          .String("drive", std::string(1, letter) + ":")
          .Number("totalClusters", r.totalClusters)
          .Unsigned("bytesPerCluster", r.bytesPerCluster)
          .Unsigned("freeClusters", r.freeClusters)
          .Unsigned("freeRuns", r.freeRuns)
          .BeginObject("largestFreeRun")
          .Number("lcn", r.largestRunLcn)
          .Unsigned("clusters", r.largestRunClusters)
          .EndObject()
          .BeginObject("mftZone")
          .Number("start", r.mftZoneStart)
          .Number("end", r.mftZoneEnd)
          .EndObject()
          .BeginArray("histogram");
      for (const FreeSpaceReport::Bucket& b : r.histogram) {
        json.BeginObject().Unsigned("fromClusters", b.fromClusters);
        // The last bucket, from 4294967296 clusters (16^8) up, is open-ended, so toClusters is
        // left out instead of giving a limit that many JSON readers could not hold exactly.
        if (b.toClusters != UINT64_MAX) json.Unsigned("toClusters", b.toClusters);
        json.Unsigned("runs", b.runs).Unsigned("clusters", b.clusters).EndObject();
      }
      json.EndArray().EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace kestrel::cli

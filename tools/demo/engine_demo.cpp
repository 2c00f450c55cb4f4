// The engine on its own: a volume whose files were written piece by piece, interleaved, is
// defragmented file by file as the worker does it (move the whole file lower, else compact
// it), with the figures before and after.
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "defrag/relocation.h"
#include "defrag/volume.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "tools/cluster_map/moved_clusters.h"
#include "tools/demo/demos.h"
#include "tools/demo/map_pictures.h"

namespace kestrel::demo {
namespace {

constexpr int64_t kClusters = 20000;  // about 78 MiB of 4 KiB clusters
constexpr int kFiles = 40;

// Totals over a set of files, taken once before and once after the run so that the two can be
// printed side by side.
struct Figures {
  int fragmentedFiles = 0;
  int64_t fragments = 0;
  uint32_t largestFreeRun = 0;
};

Figures Measure(Volume& volume, const std::vector<std::string>& paths) {
  Figures figures;
  for (const std::string& path : paths) {
    const int32_t fragments = volume.GetFragmentCount(path);
    // A count of zero or less adds to neither figure; a file in one piece adds to the fragments
    // only.
    if (fragments > 1) ++figures.fragmentedFiles;
    if (fragments > 0) figures.fragments += fragments;
  }
  // The second measurement follows moves, so the bitmap is marked out of date before the search
  // for free space.
  volume.bitmapStale = true;
  volume.FindBiggestFreeSpace(figures.largestFreeRun);
  return figures;
}

// Scratch files fill the start of the volume; then the files grow a few clusters at a
// time, all at once, as downloads and logs do. The scratch files and some of the others
// are deleted afterwards, leaving gaps.
std::vector<std::string> WriteFragmentedFiles(sim::SimVolume& disk, std::mt19937_64& random) {
  // Takes 3 * 1500 = 4500 of the 20000 clusters before any data file is written.
  for (int i = 0; i < 3; ++i) disk.WriteFile("temp\\scratch" + std::to_string(i) + ".tmp", 1500);
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "data\\file%02d.dat", i);
    names.push_back(name);
    disk.WriteFile(name, 1 + static_cast<int64_t>(random() % 8));
  }
  // A file grows in about two rounds of three by 1 to 24 clusters, on average some 250 clusters
  // over 30 rounds. Forty files thus come to about 10,000, which fits beside the scratch files and
  // the MFT zone.
  for (int round = 0; round < 30; ++round)
    for (const std::string& name : names)
      if (random() % 3) disk.ExtendFile(name, 1 + static_cast<int64_t>(random() % 24));
  // Deleted only now: freed earlier, this space would have been open to the growing files instead
  // of being left for the engine to move them into.
  for (int i = 0; i < 3; ++i) disk.DeleteFile("temp\\scratch" + std::to_string(i) + ".tmp");
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    // About one file in four goes, which opens gaps between the pieces of the others.
    if (random() % 4 == 0)
      disk.DeleteFile(name);
    else
      kept.push_back(name);
  }
  return kept;
}

}  // namespace

// Fragments a fresh volume, lets the engine treat each file once, then checks contents and
// consistency. The seed feeds both the machine and the file sizes. The contents are noted before
// the first move, because the final check compares against them.
int RunEngineDemo(uint64_t seed, const std::string& mapFolder) {
  sim::Machine& machine = sim::Machine::Reset(seed);
  sim::VolumeConfig config;
  config.letter = 'C';
  config.totalClusters = kClusters;
  config.mftZoneStart = 16;
  // The end is inclusive: 16 + 2500 - 1 = 2515 makes a zone of 2500 clusters.
  config.mftZoneEnd = 16 + kClusters / 8 - 1;
  sim::SimVolume& disk = machine.fileSystem().AddVolume(config);
  std::mt19937_64 random(seed);
  const std::vector<std::string> names = WriteFragmentedFiles(disk, random);

  std::vector<std::string> paths;
  std::map<std::string, sim::FileContent> contents;
  for (const std::string& name : names) {
    // The engine takes full paths, the simulated volume relative ones, so both forms are kept.
    paths.push_back("C:\\" + name);
    contents[name] = disk.Content(name);
  }

  MapPictures pictures(mapFolder, "engine", "the engine's run");
  pictures.Write(disk, nullptr, "start");
  // Must exist before the first move, as it hears only those that come after it; the start picture
  // above needs no record.
  const cluster_map::MovedClusters moves(disk);

  Volume volume("C:\\");
  const Figures before = Measure(volume, paths);
  int moved = 0, compacted = 0;
  for (const std::string& path : paths) {
    FileInfo info;
    // A file whose details cannot be read is left alone, yet stays in both measurements.
    if (!RefreshFileInfo(&volume, path, info)) continue;
    const int32_t result = MoveFileLower(&volume, info).Process();
    // Only 0 leads on to compacting. Any other result ends the work on this file, and 1 alone
    // counts as moved.
    if (result != 0) {
      moved += result == 1;
      continue;
    }
    // A file already in one piece needs no compacting, even if it could not move lower.
    if (info.fragmentCount > 1 && CompactNonCompressedFragmentedFile(&volume, info).Process() == 1)
      ++compacted;
  }
  const Figures after = Measure(volume, paths);

  bool intact = true;
  // One mismatch keeps `intact` false for the rest of the loop.
  for (const auto& [name, content] : contents) intact = intact && disk.Content(name) == content;
  const std::string consistency = disk.CheckConsistency();
  // Drawn after the last move, with the record, so that clusters still holding moved data get
  // their own colour.
  pictures.Write(disk, &moves, "end");

  std::printf("Simulated NTFS volume C: of %lld clusters (4 KiB each), MFT zone %lld-%lld\n",
              static_cast<long long>(kClusters), static_cast<long long>(config.mftZoneStart),
              static_cast<long long>(config.mftZoneEnd));
  std::printf(
      "%zu files written a few clusters at a time, interleaved; %d of them and the scratch "
      "files before them deleted again\n\n",
      paths.size(), kFiles - static_cast<int>(paths.size()));
  std::printf("                      before     after\n");
  std::printf("fragmented files    %8d  %8d\n", before.fragmentedFiles, after.fragmentedFiles);
  std::printf("total fragments     %8lld  %8lld\n", static_cast<long long>(before.fragments),
              static_cast<long long>(after.fragments));
  std::printf("largest free run    %8u  %8u  clusters (outside the MFT zone)\n\n",
              before.largestFreeRun, after.largestFreeRun);
  std::printf(
      "%d files moved whole into a free run lower down, %d compacted where no such run was\n",
      moved, compacted);

  // A few of the engine's own lines, as its standard output would show them.
  const std::string& lines = machine.standardOutput;
  size_t shown = 0, start = 0, total = 0;
  for (size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; ++at) ++total;
  std::printf("engine output (%zu lines), first ones:\n", total);
  while (shown < 6 && start < lines.size()) {
    const size_t end = lines.find('\n', start);
    std::printf("  %s\n", lines.substr(start, end - start).c_str());
    start = end + 1;
    ++shown;
  }
  std::printf("\ncontent of every file unchanged: %s; volume consistent: %s\n",
              intact ? "yes" : "NO", consistency.empty() ? "yes" : "NO");
  if (!consistency.empty()) std::printf("%s", consistency.c_str());
  // Called on its own line so that it runs even when a check has failed; inside the condition
  // below it could be skipped.
  const bool drawn = pictures.Print();
  return intact && consistency.empty() && drawn ? 0 : 1;
}

}  // namespace kestrel::demo

/*
 * Simulates a machine's drives in memory: drive letters, the files and directories of each volume,
 * and which clusters are in use. Paths pass through Normalize before lookup, so the name tables
 * hold paths without drive or leading separator. One bitmap per volume records the clusters held
 * by file extents, by the reserved start and by the runs of other programs, so changes to extents
 * or foreign runs must be matched there. Allocate picks free clusters and Claim takes them,
 * charging snapshot copies and stamping content. Changes made through the write, extend, truncate,
 * delete and rename calls end in Report, which sets file times and calls the listeners, so the
 * tables must be up to date before it runs.
 */
#include "platform/sim/storage/filesystem.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dirchanges.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/storage/volume_impl.h"

namespace kestrel::sim {
namespace {

// Handles ASCII letters only and returns any other character unchanged, so callers still have to
// check the range before using the result as an index.
char Upper(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// Sent for writes, extensions and truncations. Either of the two bits also makes Report set the
// file's last write time.
constexpr uint32_t kSizeChange = os::kFileNotifyChangeSize | os::kFileNotifyChangeLastWrite;

void RequireLetter(char letter) {
  if (letter < 'A' || letter > 'Z') throw std::invalid_argument("not a drive letter");
}

}  // namespace

// --- FileSystem ----------------------------------------------------------------------

FileSystem::FileSystem(Machine& machine) : machine_(machine) {}
FileSystem::~FileSystem() = default;

SimVolume& FileSystem::AddVolume(const VolumeConfig& config) {
  VolumeConfig c = config;
  c.letter = Upper(c.letter);
  RequireLetter(c.letter);
  const size_t slot = static_cast<size_t>(c.letter - 'A');
  // A letter is either a volume or a drive without medium, never both, so both tables are checked
  // before the slot is filled.
  if (volumes_[slot] || withoutMedium_[slot])
    throw std::logic_error(std::string("drive ") + c.letter + ": exists already");
  auto volume = std::make_shared<SimVolume>(machine_, c);
  volumes_[slot] = volume;
  return *volume;
}

void FileSystem::AddDriveWithoutMedium(char letter) {
  letter = Upper(letter);
  RequireLetter(letter);
  const size_t slot = static_cast<size_t>(letter - 'A');
  if (volumes_[slot]) throw std::logic_error(std::string("drive ") + letter + ": exists already");
  withoutMedium_[slot] = true;
}

// Unlike the two calls that add drives, this ignores a character that is not a letter. Clearing
// both tables frees the letter for reuse, and watches on it are ended even if the slot was empty.
void FileSystem::RemoveDrive(char letter) {
  letter = Upper(letter);
  if (letter < 'A' || letter > 'Z') return;
  volumes_[static_cast<size_t>(letter - 'A')].reset();
  withoutMedium_[static_cast<size_t>(letter - 'A')] = false;
  machine_.kernel().EndWatchesOnVolume(letter);
}

SimVolume* FileSystem::Volume(char letter) { return VolumeRef(letter).get(); }

bool FileSystem::IsWithoutMedium(char letter) const {
  letter = Upper(letter);
  return letter >= 'A' && letter <= 'Z' && withoutMedium_[static_cast<size_t>(letter - 'A')];
}

// --- SimFile and extent lists ---------------------------------------------------------

int64_t SimFile::AllocatedClusters() const {
  // Holes have a negative lcn and take no clusters, so a file with extents of 4 clusters at lcn
  // 100 and 6 at lcn -1 counts 4 here.
  int64_t n = 0;
  for (const Extent& e : extents)
    if (e.lcn >= 0) n += e.length;
  return n;
}

// Joins neighbouring extents in place around the entries first to last that have just changed. The
// window reaches one entry further on each side, because a changed entry may now continue its
// untouched neighbour. The extents must be in vcn order without gaps, since only lcn and length
// are compared.
void MergeExtents(std::vector<Extent>& extents, size_t first, size_t last) {
  // Also covers ExtendFile adding nothing to a file without extents, where the last index it
  // passes has wrapped round to the largest size_t.
  if (extents.size() < 2) return;
  size_t begin = first > 0 ? first - 1 : 0;
  size_t end = std::min(last + 1, extents.size() - 1);  // window, both ends included
  size_t out = begin;
  for (size_t i = begin + 1; i <= end; ++i) {
    Extent& a = extents[out];
    const Extent& b = extents[i];
    // Two holes always join; allocated extents join only when the second starts on the cluster
    // after the first. Vcn 0, length 4, lcn 100 followed by vcn 4, length 2, lcn 104 becomes vcn
    // 0, length 6, lcn 100.
    if ((a.lcn < 0 && b.lcn < 0) || (a.lcn >= 0 && b.lcn == a.lcn + a.length))
      a.length += b.length;
    else
      extents[++out] = b;
  }
  // Entries between out and end were merged or moved down, so their old slots are dropped. Entries
  // beyond the window move up unchanged.
  extents.erase(extents.begin() + static_cast<ptrdiff_t>(out + 1),
                extents.begin() + static_cast<ptrdiff_t>(end + 1));
}

// --- SimVolume::Impl: names ------------------------------------------------------------

SimVolume::Impl::Impl(Machine& m, const VolumeConfig& c)
    : machine(m), config(c), bitmap(c.totalClusters) {
  if (c.totalClusters <= 0 || c.reservedAtStart < 0 || c.reservedAtStart > c.totalClusters)
    throw std::invalid_argument("bad volume geometry");
  // An end below the start means the volume has no MFT zone, so the bounds are checked only when
  // there is one. The end is inclusive and must therefore be less than totalClusters.
  if (c.mftZoneEnd >= c.mftZoneStart && (c.mftZoneStart < 0 || c.mftZoneEnd >= c.totalClusters))
    throw std::invalid_argument("MFT zone outside the volume");
  if (c.storeContent) content = SparseWords(static_cast<size_t>(c.totalClusters));
  bitmap.Set(0, c.reservedAtStart);
}

namespace {

// True when `path` (without drive or leading separators) is already in normal form:
// '\' separated, no empty, "." or ".." components, no '/'.
bool IsNormal(std::string_view path) {
  if (path.find('/') != std::string_view::npos) return false;
  for (size_t start = 0;;) {
    // Without a further separator the part runs to the end of the path. A trailing separator
    // leaves an empty last part, which sends the path through the full splitting in Normalize.
    const size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

}  // namespace

// Strips any drive letter without comparing it to this volume's, and keeps the case of the name.
// The root gives an empty string. For example, "C:\a\..\b/c" becomes "b\c".
std::string SimVolume::Impl::Normalize(std::string_view path) {
  if (path.size() >= 2 &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
    path.remove_prefix(2);
  // Most names the programs use are plain: taken as they are, without splitting.
  std::string_view plain = path;
  while (!plain.empty() && plain.front() == '\\') plain.remove_prefix(1);
  if (plain.empty() || IsNormal(plain)) return std::string(plain);

  std::string p(path);
  for (char& ch : p)
    if (ch == '/') ch = '\\';
  std::vector<std::string> parts;
  size_t pos = 0;
  // After the last part pos becomes p.size() + 1, which ends the loop; an empty p still makes one
  // pass and adds nothing.
  while (pos <= p.size()) {
    size_t end = p.find('\\', pos);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(pos, end - pos);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped, so a path cannot climb above the
      // volume.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "\\") + part;
  return out;
}

std::string SimVolume::Impl::Parent(const std::string& path) {
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string SimVolume::Impl::Leaf(const std::string& path) {
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::shared_ptr<SimFile> SimVolume::Impl::FindFile(const std::string& normalized) const {
  auto it = files.find(normalized);
  return it == files.end() ? nullptr : it->second;
}

std::vector<const SimFile*> SimVolume::Impl::SortedFiles() const {
  std::vector<const SimFile*> sorted;
  sorted.reserve(files.size());
  for (const auto& entry : files) sorted.push_back(entry.second.get());
  std::sort(sorted.begin(), sorted.end(), [](const SimFile* a, const SimFile* b) {
    return CaseInsensitiveLess()(a->path, b->path);
  });
  return sorted;
}

const std::vector<SimVolume::Impl::Name>& SimVolume::Impl::SortedNames() const {
  // The sorted list is rebuilt only when namesGeneration has moved on. Whatever adds, removes or
  // renames an entry must raise that counter, or callers get stale names and pointers to files
  // that may be gone. A rebuild also changes the list behind references returned earlier.
  if (sortedNamesGeneration == namesGeneration) return sortedNames;
  sortedNames.clear();
  sortedNames.reserve(files.size() + directories.size());
  for (const auto& entry : files) sortedNames.push_back({entry.second->path, entry.second.get()});
  // A null file pointer marks the entry as a directory.
  for (const std::string& directory : directories) sortedNames.push_back({directory, nullptr});
  std::sort(sortedNames.begin(), sortedNames.end(),
            [](const Name& a, const Name& b) { return CaseInsensitiveLess()(a.path, b.path); });
  sortedNamesGeneration = namesGeneration;
  return sortedNames;
}

bool SimVolume::Impl::IsDirectory(const std::string& normalized) const {
  // The empty path is the root, which exists without being stored in directories.
  return normalized.empty() || (!directories.empty() && directories.count(normalized) != 0);
}

SimFile& SimVolume::Impl::RequireFile(const std::string& path) {
  auto file = FindFile(Normalize(path));
  if (!file) throw std::invalid_argument("no such file: " + path);
  return *file;
}

// Creates the missing directories above a path, from the top down, and returns the path with the
// spelling of the directories already stored. If the set finds "Data" for "data\new\f.txt", the
// result is "Data\new\f.txt" and only "Data\new" is added. WriteFile and RenameFile pass report as
// true; the calls that lay out files and directories directly pass false, so listeners hear
// nothing of those.
std::string SimVolume::Impl::MakeParents(const std::string& normalized, bool report) {
  std::string spelt;
  std::string parent = Parent(normalized);
  size_t pos = 0;
  while (!parent.empty() && pos <= parent.size()) {
    size_t end = parent.find('\\', pos);
    if (end == std::string::npos) end = parent.size();
    std::string next = (spelt.empty() ? "" : spelt + "\\") + parent.substr(pos, end - pos);
    if (FindFile(next))
      throw std::invalid_argument("a file stands where a directory is needed: " + next);
    auto it = directories.find(next);
    if (it == directories.end()) {
      directories.insert(next);
      ++namesGeneration;
      if (report) Report(next, os::kFileActionAdded, os::kFileNotifyChangeDirName);
      spelt = next;
    } else {
      // Takes the stored spelling, so that the next level and the returned path build on it rather
      // than on the caller's.
      spelt = *it;
    }
    pos = end + 1;
  }
  return (spelt.empty() ? "" : spelt + "\\") + Leaf(normalized);
}

void SimVolume::Impl::Report(const std::string& path, uint32_t action, uint32_t kinds) {
  // A file made or written gets the time of the change, as the file system stamps it.
  const bool made = action == os::kFileActionAdded;
  // The file is looked up by path, so a new file must be in the table before it is reported. For a
  // new directory or a deleted file the lookup finds nothing and no time is set. Renames carry
  // neither size nor write bits, so they leave the times alone.
  if (made || (kinds & (os::kFileNotifyChangeSize | os::kFileNotifyChangeLastWrite)) != 0) {
    if (auto file = FindFile(path)) {
      file->lastWriteTime = machine.SystemFileTime();
      if (made) file->creationTime = file->lastWriteTime;
    }
  }
  FileChange change{path, action, kinds};
  // A listener may add listeners; those added now hear of the next change.
  const size_t count = listeners.size();
  for (size_t i = 0; i < count; ++i) listeners[i](change);
}

// --- SimVolume::Impl: clusters -----------------------------------------------------------

void SimVolume::Impl::Written(int64_t lcn, int64_t count, bool byMove) {
  // Moved bytes are counted whether or not a snapshot exists; the copy costs below arise only once
  // there is one.
  if (byMove) shadow.bytesMoved += static_cast<uint64_t>(count) * config.bytesPerCluster;
  if (snapshots == 0 || count <= 0) return;
  // Covers each shadow block the range touches, even in part. With 4 clusters per block, lcn 6 and
  // count 5 give blocks 1 to 2.
  const int64_t last = (lcn + count - 1) / clustersPerShadowBlock;
  for (int64_t block = lcn / clustersPerShadowBlock; block <= last; ++block) {
    if (!keptBlocks[static_cast<size_t>(block)]) continue;
    // A kept block is copied only at its first overwrite after a snapshot. Clearing the flag makes
    // later writes to it free until the next TakeSnapshot.
    keptBlocks[static_cast<size_t>(block)] = false;
    shadow.bytes += bytesPerShadowCopy;
    if (byMove) shadow.bytesForMoves += bytesPerShadowCopy;
  }
}

void SimVolume::TakeSnapshot() {
  Impl& v = *impl_;
  const uint32_t cluster = v.config.bytesPerCluster;
  v.clustersPerShadowBlock = cluster >= kShadowBlockBytes ? 1 : kShadowBlockBytes / cluster;
  v.bytesPerShadowCopy = static_cast<uint64_t>(v.clustersPerShadowBlock) * cluster;
  // Rounds up so that a partial block at the end is counted: 10 clusters at 4 per block make 3
  // blocks.
  const int64_t blocks =
      (v.config.totalClusters + v.clustersPerShadowBlock - 1) / v.clustersPerShadowBlock;
  // Each snapshot starts the flags afresh from the current bitmap, so a block already copied for
  // an earlier one can be charged again. The totals in shadow carry on.
  v.keptBlocks.assign(static_cast<size_t>(blocks), false);
  for (int64_t block = 0; block < blocks; ++block) {
    const int64_t first = block * v.clustersPerShadowBlock;
    // The last block may be short: in a volume of 10 clusters, block 2 starts at 8 and has only 2
    // left, and the bitmap must not be asked beyond the end.
    const int64_t length = std::min(v.clustersPerShadowBlock, v.config.totalClusters - first);
    v.keptBlocks[static_cast<size_t>(block)] = !v.bitmap.AllClear(first, length);
  }
  ++v.snapshots;
}

int SimVolume::SnapshotCount() const { return impl_->snapshots; }

SimVolume::ShadowStorage SimVolume::shadowStorage() const { return impl_->shadow; }

void SimVolume::Impl::Claim(int64_t lcn, int64_t count) {
  // Claiming counts as writing, so it can cost shadow copies. The words taken from the running
  // counter then give newly claimed clusters fresh content, which lets a test tell whose data a
  // cluster holds.
  Written(lcn, count, false);
  bitmap.Set(lcn, count);
  if (config.storeContent)
    for (int64_t i = 0; i < count; ++i)
      content.At(static_cast<size_t>(lcn + i)) = nextContentWord++;
}

void SimVolume::Impl::ReleaseExtents(const std::vector<Extent>& extents) {
  // Only the bitmap changes. The content words stay, which is what lets WriteFile take the old
  // extents back after a failed allocation.
  for (const Extent& e : extents)
    if (e.lcn >= 0) bitmap.Clear(e.lcn, e.length);
}

void SimVolume::Impl::ClaimExtents(const std::vector<Extent>& extents) {
  // Unlike Claim, this neither charges shadow copies nor writes new content: it restores ownership
  // of clusters whose data was not touched.
  for (const Extent& e : extents)
    if (e.lcn >= 0) bitmap.Set(e.lcn, e.length);
}

void SimVolume::Impl::ForEachAllocatableRun(
    const std::function<bool(int64_t, int64_t)>& visit) const {
  // Returns false once the visitor has asked to stop, so that the part behind the MFT zone is not
  // scanned after that.
  auto scan = [&](int64_t from, int64_t limit) {
    while (from < limit) {
      int64_t start = bitmap.NextClear(from, limit);
      if (start >= limit) return true;
      int64_t end = bitmap.NextSet(start, limit);
      if (!visit(start, end - start)) return false;
      from = end;
    }
    return true;
  };
  int64_t total = config.totalClusters;
  int64_t from = config.reservedAtStart;
  // The zone is left out and the space on either side scanned separately. With 16 reserved
  // clusters, a zone of 100 to 199 and 1000 clusters in total, the scans cover 16 to 99 and 200 to
  // 999. The max calls handle a reserved area that reaches into or past the zone.
  if (config.mftZoneEnd >= config.mftZoneStart) {
    if (!scan(from, std::max(from, config.mftZoneStart))) return;
    from = std::max(from, config.mftZoneEnd + 1);
  }
  scan(from, total);
}

// Takes the first free run that holds the whole request, and splits it only if there is none. With
// free runs of 3 at lcn 10 and 10 at lcn 20, a request for 5 goes to 20, while one for 12 at vcn 0
// takes 3 at 10 and 9 at 20, with vcns 0 and 3. A count of zero or less gives no extents.
std::vector<Extent> SimVolume::Impl::Allocate(int64_t vcn, int64_t count) {
  std::vector<Extent> runs;
  if (count <= 0) return runs;
  int64_t firstFit = -1;
  ForEachAllocatableRun([&](int64_t start, int64_t length) {
    if (length < count) return true;
    firstFit = start;
    return false;
  });
  if (firstFit >= 0) {
    runs.push_back({vcn, count, firstFit});
  } else {
    int64_t wanted = count;
    ForEachAllocatableRun([&](int64_t start, int64_t length) {
      int64_t take = std::min(length, wanted);
      runs.push_back({vcn, take, start});
      vcn += take;
      wanted -= take;
      return wanted > 0;
    });
    // Nothing has been claimed yet, so a failed request leaves the bitmap as it was. Free clusters
    // inside the MFT zone do not count, so this can happen while FreeClusterCount is above zero.
    if (wanted > 0)
      throw std::runtime_error(std::string("volume ") + config.letter + ": out of space");
  }
  for (const Extent& e : runs) Claim(e.lcn, e.length);
  return runs;
}

// --- SimVolume ---------------------------------------------------------------------------

SimVolume::SimVolume(Machine& machine, const VolumeConfig& config)
    : impl_(std::make_unique<Impl>(machine, config)) {}
// Defined here because destroying the unique_ptr needs the full definition of Impl.
SimVolume::~SimVolume() = default;

const VolumeConfig& SimVolume::config() const { return impl_->config; }
char SimVolume::letter() const { return impl_->config.letter; }
int64_t SimVolume::totalClusters() const { return impl_->config.totalClusters; }

void SimVolume::CreateFileWithExtents(const std::string& path, const std::vector<Extent>& extents,
                                      FileKind kind) {
  Impl& v = *impl_;
  std::string name = Impl::Normalize(path);
  if (name.empty() || v.FindFile(name) || v.IsDirectory(name))
    throw std::invalid_argument("cannot create " + path + ": the name is taken");
  int64_t vcn = 0;
  for (const Extent& e : extents) {
    // Extents must start at vcn 0 and follow one another without gaps, holes included: lengths 4
    // and 2 need vcns 0 and 4.
    if (e.vcn != vcn || e.length <= 0)
      throw std::invalid_argument(path + ": extents must tile the file");
    if (e.lcn < -1 || (e.lcn >= 0 && !v.InVolume(e.lcn, e.length)))
      throw std::invalid_argument(path + ": extent outside the volume");
    vcn += e.length;
  }
  // Check every cluster before taking any, so that a refused layout leaves no trace.
  std::vector<Extent> taken;
  for (const Extent& e : extents) {
    if (e.lcn < 0) continue;
    if (!v.bitmap.AllClear(e.lcn, e.length)) {
      v.ReleaseExtents(taken);
      throw std::invalid_argument(path + ": clusters already in use");
    }
    // Marking clusters during the check also catches two extents of the same layout that overlap
    // each other.
    v.bitmap.Set(e.lcn, e.length);
    taken.push_back(e);
  }
  // The trial marks are undone because the real taking goes through Claim below, which also
  // charges snapshots and writes content.
  v.ReleaseExtents(taken);
  auto file = std::make_shared<SimFile>();
  file->path = v.MakeParents(name, false);
  file->kind = kind;
  file->extents = extents;
  file->creationTime = file->lastWriteTime = v.machine.SystemFileTime();
  for (const Extent& e : extents)
    if (e.lcn >= 0) v.Claim(e.lcn, e.length);
  v.files[file->path] = file;
  ++v.namesGeneration;
}

void SimVolume::CreateResidentFile(const std::string& path) { CreateFileWithExtents(path, {}); }

void SimVolume::CreateDirectory(const std::string& path) {
  Impl& v = *impl_;
  std::string name = Impl::Normalize(path);
  // An existing directory is accepted silently, whereas a file of that name is an error.
  if (name.empty() || v.IsDirectory(name)) return;
  if (v.FindFile(name))
    throw std::invalid_argument("cannot create directory " + path + ": a file has that name");
  v.directories.insert(v.MakeParents(name, false));
  ++v.namesGeneration;
}

// Replaces the whole allocation of an existing file and keeps its kind and creation time, or
// creates the file together with missing parent directories. A length of 0 leaves it without
// extents.
void SimVolume::WriteFile(const std::string& path, int64_t clusters) {
  Impl& v = *impl_;
  if (clusters < 0) throw std::invalid_argument("negative length");
  std::string name = Impl::Normalize(path);
  if (name.empty() || v.IsDirectory(name)) throw std::invalid_argument(path + " is a directory");
  auto file = v.FindFile(name);
  if (file) {
    std::vector<Extent> old = file->extents;
    // The old clusters are given up first so that the new allocation may use them; otherwise a
    // nearly full volume could not rewrite a large file.
    v.ReleaseExtents(old);
    try {
      file->extents = v.Allocate(0, clusters);
    } catch (...) {
      v.ClaimExtents(old);
      throw;
    }
    v.Report(file->path, os::kFileActionModified, kSizeChange);
    return;
  }
  std::vector<Extent> extents = v.Allocate(0, clusters);
  file = std::make_shared<SimFile>();
  file->path = v.MakeParents(name, true);
  file->extents = std::move(extents);
  v.files[file->path] = file;
  ++v.namesGeneration;
  // Comes after the insertion into files, because Report finds the file there to stamp both of its
  // times.
  v.Report(file->path, os::kFileActionAdded, os::kFileNotifyChangeFileName | kSizeChange);
}

void SimVolume::ExtendFile(const std::string& path, int64_t moreClusters) {
  Impl& v = *impl_;
  if (moreClusters < 0) throw std::invalid_argument("negative length");
  SimFile& file = v.RequireFile(path);
  // The new extents continue at the file's current length, but first fit may place them anywhere.
  // They become part of the last old extent only if they happen to follow it on the volume.
  std::vector<Extent> more = v.Allocate(file.Length(), moreClusters);
  size_t first = file.extents.size();
  file.extents.insert(file.extents.end(), more.begin(), more.end());
  MergeExtents(file.extents, first, file.extents.size() - 1);
  v.Report(file.path, os::kFileActionModified, kSizeChange);
}

void SimVolume::TruncateFile(const std::string& path, int64_t clusters) {
  Impl& v = *impl_;
  SimFile& file = v.RequireFile(path);
  if (clusters < 0 || clusters > file.Length())
    throw std::invalid_argument(path + ": truncation beyond the end");
  // Removes the extents that lie wholly beyond the new end. For extents of 10 at lcn 100 and 5 at
  // lcn 200, cutting to 7 clusters drops the second, whose vcn is 10.
  while (!file.extents.empty() && file.extents.back().vcn >= clusters) {
    v.ReleaseExtents({file.extents.back()});
    file.extents.pop_back();
  }
  if (!file.extents.empty()) {
    Extent& last = file.extents.back();
    // Shortens the extent that straddles the new end. In the same example keep is 7, and clusters
    // 107 to 109 are freed. A hole has no clusters to clear and only gets shorter.
    int64_t keep = clusters - last.vcn;
    if (keep < last.length) {
      if (last.lcn >= 0) v.bitmap.Clear(last.lcn + keep, last.length - keep);
      last.length = keep;
    }
  }
  v.Report(file.path, os::kFileActionModified, kSizeChange);
}

void SimVolume::DeleteFile(const std::string& path) {
  Impl& v = *impl_;
  auto it = v.files.find(Impl::Normalize(path));
  if (it == v.files.end()) throw std::invalid_argument("no such file: " + path);
  // This copy of the pointer keeps the file alive after the erase, as its path is still needed for
  // the report.
  std::shared_ptr<SimFile> file = it->second;
  v.ReleaseExtents(file->extents);
  // Anyone still holding the file must not see clusters that now belong to nobody.
  file->extents.clear();
  v.files.erase(it);
  ++v.namesGeneration;
  v.Report(file->path, os::kFileActionRemoved, os::kFileNotifyChangeFileName);
}

void SimVolume::RenameFile(const std::string& from, const std::string& to) {
  Impl& v = *impl_;
  auto it = v.files.find(Impl::Normalize(from));
  if (it == v.files.end()) throw std::invalid_argument("no such file: " + from);
  std::string name = Impl::Normalize(to);
  // A target name that finds the file itself is allowed; one that finds another file, a directory
  // or the root is not.
  if (name.empty() || v.IsDirectory(name) || (v.FindFile(name) && v.FindFile(name) != it->second))
    throw std::invalid_argument("cannot rename to " + to + ": the name is taken");
  std::shared_ptr<SimFile> file = it->second;
  // Saved before the path is overwritten, since listeners get the old name first and then the new
  // one.
  std::string oldPath = file->path;
  v.files.erase(it);
  file->path = v.MakeParents(name, true);
  v.files[file->path] = file;
  ++v.namesGeneration;
  v.Report(oldPath, os::kFileActionRenamedOldName, os::kFileNotifyChangeFileName);
  v.Report(file->path, os::kFileActionRenamedNewName, os::kFileNotifyChangeFileName);
}

void SimVolume::AllocateClusters(int64_t lcn, int64_t count) {
  Impl& v = *impl_;
  if (count <= 0 || !v.InVolume(lcn, count))
    throw std::invalid_argument("clusters outside the volume");
  if (!v.bitmap.AllClear(lcn, count)) throw std::invalid_argument("clusters already in use");
  v.bitmap.Set(lcn, count);
  // Keep the foreign runs disjoint and joined with their neighbours.
  int64_t start = lcn, end = lcn + count;
  // The clusters were clear, so no foreign run overlaps the range and only runs touching its ends
  // matter. With runs of 5 at 10 and 3 at 20, taking 5 at 15 leaves a single run of 13 at 10.
  auto next = v.foreign.lower_bound(start);
  if (next != v.foreign.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      v.foreign.erase(prev);
    }
  }
  next = v.foreign.find(end);
  if (next != v.foreign.end()) {
    end += next->second;
    v.foreign.erase(next);
  }
  v.foreign[start] = end - start;
}

// Gives back clusters taken with AllocateClusters. Clusters of files or of the reserved start are
// refused, and nothing changes unless the whole range is held.
void SimVolume::FreeClusters(int64_t lcn, int64_t count) {
  Impl& v = *impl_;
  int64_t end = lcn + count;
  // Every cluster of the range must be held by another program.
  int64_t covered = lcn;
  auto it = v.foreign.upper_bound(lcn);
  if (it != v.foreign.begin()) --it;
  for (; it != v.foreign.end() && it->first < end && covered < end; ++it) {
    // Stops at a gap before the run, or at a run that ends before the range begins; covered then
    // stays below end and the request is refused.
    if (it->first > covered || it->first + it->second <= covered) break;
    covered = it->first + it->second;
  }
  if (count <= 0 || covered < end)
    throw std::invalid_argument("clusters not held by another program");
  it = v.foreign.upper_bound(lcn);
  // Stepping back is valid because the check above has found a run starting at or before lcn.
  --it;
  while (it != v.foreign.end() && it->first < end) {
    int64_t s = it->first, e = s + it->second;
    it = v.foreign.erase(it);
    // The parts of the run outside the range are put back. Freeing 3 clusters at 12 from a run of
    // 13 at 10 leaves 2 at 10 and 8 at 15.
    if (s < lcn) v.foreign[s] = lcn - s;
    if (e > end) v.foreign[end] = e - end;
  }
  v.bitmap.Clear(lcn, count);
}

void SimVolume::SetLastWriteTime(const std::string& path, uint64_t fileTime) {
  // Sets the time without a report, so the given value stays until a later write, extension or
  // truncation stamps the file again.
  impl_->RequireFile(path).lastWriteTime = fileTime;
}

void SimVolume::SetOpenWithoutSharing(const std::string& path, bool held) {
  impl_->RequireFile(path).openWithoutSharing = held;
}

void SimVolume::SetAccessDenied(const std::string& path, bool denied) {
  impl_->RequireFile(path).accessDenied = denied;
}

bool SimVolume::Exists(const std::string& path) const {
  std::string name = Impl::Normalize(path);
  return impl_->FindFile(name) || impl_->IsDirectory(name);
}

std::vector<Extent> SimVolume::Extents(const std::string& path) const {
  auto file = impl_->FindFile(Impl::Normalize(path));
  if (!file) throw std::invalid_argument("no such file: " + path);
  return file->extents;
}

// Returns one word per cluster in file order, with 0 for each cluster of a hole.
FileContent SimVolume::Content(const std::string& path) const {
  auto file = impl_->FindFile(Impl::Normalize(path));
  if (!file) throw std::invalid_argument("no such file: " + path);
  FileContent words;
  words.reserve(static_cast<size_t>(file->Length()));
  for (const Extent& e : file->extents) {
    const auto length = static_cast<size_t>(std::max<int64_t>(e.length, 0));
    for (size_t i = 0; i < length; ++i)
      words.push_back(e.lcn < 0 ? 0 : impl_->ContentAt(e.lcn + static_cast<int64_t>(i)));
  }
  return words;
}

std::vector<std::string> SimVolume::Files() const {
  std::vector<std::string> names;
  for (const SimFile* file : impl_->SortedFiles()) names.push_back(file->path);
  return names;
}

void SimVolume::ForEachFile(
    const std::function<void(const std::string& path, const std::vector<Extent>& extents)>& visit)
    const {
  // Visits in the table's own order, unlike Files, which sorts. The visitor must not create,
  // delete or rename files, since that changes the table being walked.
  for (const auto& entry : impl_->files) visit(entry.second->path, entry.second->extents);
}

// Compares the words with what the extents hold without building a copy as Content does. The
// extents come from the caller, so their bounds are checked here.
bool SimVolume::Holds(const std::vector<Extent>& extents, const FileContent& words) const {
  size_t at = 0;
  for (const Extent& e : extents) {
    const auto length = static_cast<size_t>(std::max<int64_t>(e.length, 0));
    // Since at never exceeds words.size(), the subtraction cannot wrap, and the ranges used below
    // stay inside words.
    if (length > words.size() - at) return false;
    // Holes read as zero, and so does everything on a volume that stores no content.
    if (e.lcn < 0 || !impl_->config.storeContent) {
      if (std::any_of(words.begin() + static_cast<std::ptrdiff_t>(at),
                      words.begin() + static_cast<std::ptrdiff_t>(at + length),
                      [](uint64_t word) { return word != 0; }))
        return false;
    } else {
      // Written as a subtraction so that a huge lcn cannot overflow. An extent longer than the
      // volume makes the right side negative and is refused too.
      if (e.lcn > impl_->config.totalClusters - static_cast<int64_t>(length)) return false;
      for (size_t i = 0; i < length; ++i)
        if (words[at + i] != impl_->ContentAt(e.lcn + static_cast<int64_t>(i))) return false;
    }
    at += length;
  }
  // Words left over after the last extent mean that the lengths differ.
  return at == words.size();
}

bool SimVolume::IsInUse(int64_t lcn) const {
  return lcn >= 0 && lcn < impl_->config.totalClusters && impl_->bitmap.Test(lcn);
}

uint64_t SimVolume::ContentAt(int64_t lcn) const {
  return lcn >= 0 && lcn < impl_->config.totalClusters ? impl_->ContentAt(lcn) : 0;
}

int64_t SimVolume::FreeClusterCount() const {
  return impl_->config.totalClusters - impl_->bitmap.usedCount();
}

void SimVolume::InjectStatus(uint32_t controlCode, os::NtStatus status, int times) {
  // Entries are appended per control code, so several calls for one code queue up in order; a
  // count of zero or less adds nothing.
  if (times > 0) impl_->injectedStatus[controlCode].push_back({status, times});
}

void SimVolume::InjectPending(uint32_t controlCode, bool completes, int times) {
  if (times > 0) impl_->injectedPending[controlCode].push_back({completes, times});
}

void SimVolume::ReportBitmapClusters(std::optional<int64_t> clusters) {
  impl_->reportedBitmapClusters = clusters;
}

void SimVolume::AddChangeListener(std::function<void(const FileChange&)> listener) {
  impl_->listeners.push_back(std::move(listener));
}

void SimVolume::AddMoveListener(std::function<void(int64_t lcn, int64_t count)> listener) {
  impl_->moveListeners.push_back(std::move(listener));
}

}  // namespace kestrel::sim

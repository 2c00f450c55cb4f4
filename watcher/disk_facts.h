// What today's Windows tells about a drive beyond its layout: whether its disk is solid
// state, whether the volume keeps shadow copies (restore points), and the file-system
// redirection a 32-bit program meets on 64-bit Windows. On 2000 and XP every answer is
// "no": the questions were not there to ask.
#pragma once

#include <string>

namespace kestrel {

// Whether the disk behind the drive ("C:\") says it has no seek penalty. A question that
// fails (Windows 2000, XP and Vista, which do not know it; a disk that does not answer)
// counts as a rotating disk.
bool IsOnSolidStateDisk(const std::string& driveRoot);

// Whether Windows keeps shadow copies of volumes at all (Vista on).
bool SystemHasShadowCopies();

// The volume's "\\?\Volume{GUID}\" name, as shadow copies name their volume; empty when
// the system cannot say.
std::string VolumeGuidName(const std::string& driveRoot);

// Turns the file-system redirection of a 32-bit program on 64-bit Windows off for the
// calling thread while it lives, so that a path under System32 opens that file and not
// its 32-bit counterpart in SysWOW64. Does nothing elsewhere. Only for threads that open
// files by path and load no library: a library the thread loaded would come from the
// 64-bit folder too.
class FileSystemRedirectionOff {
 public:
  FileSystemRedirectionOff();
  ~FileSystemRedirectionOff();
  FileSystemRedirectionOff(const FileSystemRedirectionOff&) = delete;
  FileSystemRedirectionOff& operator=(const FileSystemRedirectionOff&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
  void* oldValue_ = nullptr;
};

}  // namespace kestrel

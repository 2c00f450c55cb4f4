// Binds a Volume on C:\ through the real Win32 calls and checks what a volume that does
// not answer the NTFS-data call leaves behind: after the retries, the fallback geometry
// and, since the bitmap read fails as well, no free space at all. Under Wine, whose C:
// answers both calls with STATUS_NOT_SUPPORTED, this is the path every binding takes.
// Prints what it found; exits with 1 when an expectation fails.
#include <cstdint>
#include <memory>
#include <string>

#include "defrag/volume.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "platform/types.h"
#include "tools/smoke/expectations.h"

namespace {

using kestrel::StdoutTrace;

// 11 attempts of the NTFS-data call with 1000 ms sleeps between them; the tick count
// advances in steps of up to about 16 ms.
constexpr uint32_t kMinimumRetryMs = 10 * 1000 - 50;
constexpr int64_t kFallbackClusters = 16402 * 8;  // 131216
constexpr int32_t kFallbackBitmapBufferSize = 16402;

using kestrel::smoke::Expect;

}  // namespace

int main() {
  StdoutTrace("volume-smoke: binding C:\\ (about 10 s of retries on a volume without NTFS data)\n");
  const uint32_t started = kestrel::os::GetTickCount();
  auto volume = std::make_unique<kestrel::Volume>("C:\\");
  const uint32_t elapsed = kestrel::os::GetTickCount() - started;

  StdoutTrace("bound in %u ms: driveIndex=%d driveLetter=%s devicePath=%s handle %s\n", elapsed,
              volume->driveIndex, volume->driveLetter, volume->devicePath,
              kestrel::os::IsValid(volume->volumeHandle) ? "open" : "closed");
  StdoutTrace("notNtfs=%d totalClusters=%I64d MftZone=%I64d..%I64d bitmapBufferSize=%d\n",
              volume->notNtfs ? 1 : 0, volume->totalClusters(), volume->ntfsData.MftZoneStart,
              volume->ntfsData.MftZoneEnd, volume->bitmapBufferSize);
  // Whether C: names its file system NTFS decides if the MFT zone counts as unknown.
  char fileSystem[32] = {};
  const bool named = kestrel::os::GetVolumeInformationA("C:\\", fileSystem, sizeof fileSystem);
  StdoutTrace("file system of C:\\ %s; mftZoneUnknown=%d\n", named ? fileSystem : "(not told)",
              volume->mftZoneUnknown ? 1 : 0);

  Expect(volume->driveIndex == 2 && volume->driveLetter == "C", "bound drive index 2, letter C");
  Expect(std::string(volume->devicePath) == "\\\\.\\C:", "device path \\\\.\\C:");
  Expect(kestrel::os::IsValid(volume->volumeHandle), "volume device opened");
  Expect(volume->notNtfs, "notNtfs set after the NTFS-data call kept failing");
  Expect(elapsed >= kMinimumRetryMs, "the NTFS-data call was retried for about 10 s");
  Expect(volume->totalClusters() == kFallbackClusters,
         "fallback geometry of 131216 clusters kept (the bitmap read failed)");
  Expect(volume->ntfsData.MftZoneStart == 0 && volume->ntfsData.MftZoneEnd == 0,
         "no MFT zone in the fallback geometry");
  Expect(volume->bitmapBufferSize == kFallbackBitmapBufferSize,
         "fallback bitmap buffer of 16402 bytes");

  // A failing bitmap read reports no failure and leaves the copy as it was.
  volume->bitmapStale = true;
  Expect(volume->ReadBitmap(), "a re-read answered with an error status counts as done");

  // No bitmap was ever read, so every search must come back empty rather than invent
  // free clusters from an unread buffer.
  uint32_t runLength = 12345;
  const int64_t anyRun = volume->FindFreeRun(0, 0, runLength, 0);
  StdoutTrace("FindFreeRun(0, 0, limit 0) = %I64d, runLength %u\n", anyRun, runLength);
  Expect(anyRun == 0 && runLength == 0, "FindFreeRun finds no free run");

  runLength = 12345;
  const int64_t windowRun = volume->FindFreeRun(1000, 1, runLength, 2000);
  Expect(windowRun == 0 && runLength == 0, "FindFreeRun finds nothing in a window either");

  uint32_t biggest = 0;
  const int64_t biggestStart = volume->FindBiggestFreeSpace(biggest);
  StdoutTrace("FindBiggestFreeSpace = %I64d, length %u\n", biggestStart, biggest);
  Expect(biggestStart == 0 && biggest == 0, "FindBiggestFreeSpace finds no free space");

  volume.reset();
  return kestrel::smoke::Verdict("volume-smoke");
}

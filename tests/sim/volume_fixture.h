// A fresh machine with one small NTFS volume, and shorthands for the control calls.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {

// Gives a test a newly reset machine with a 1000-cluster volume C, and wraps the control call so
// that moving clusters or reading a file's extents takes one line. Move and QueryExtents both go
// through Call, which passes no event or APC and leaves the I/O result in io. The next call
// overwrites io, so a test that checks it must do so first.
os::NtStatus KESTREL_WINAPI NtFsControlFile(os::Handle file, os::Handle event, void* apcRoutine,
                                            void* apcContext, os::IoStatusBlock* ioStatus,
                                            uint32_t code, void* input, uint32_t inputLength,
                                            void* output, uint32_t outputLength);

class VolumeTest : public ::testing::Test {
 protected:
  // 1000 clusters: 0-15 reserved, MFT zone 100-199.
  static VolumeConfig SmallVolume() {
    return {.letter = 'C', .totalClusters = 1000, .mftZoneStart = 100, .mftZoneEnd = 199};
  }

  // Must stay above volume, whose initialiser uses it: members are initialised in declaration
  // order.
  Machine& machine = Machine::Reset(7);
  SimVolume& volume = machine.fileSystem().AddVolume(SmallVolume());

  os::Handle OpenDevice(const char* path = "\\\\.\\C:") {
    return os::CreateFileA(path, os::kGenericRead, os::kFileShareAll, os::kOpenExisting, 0);
  }
  os::Handle OpenFile(const char* path) {
    return os::CreateFileA(path, 0, os::kFileShareAll, os::kOpenExisting, 0);
  }

  os::NtStatus Call(os::Handle handle, uint32_t code, const void* input, uint32_t inputLength,
                    void* output, uint32_t outputLength) {
    io = {};
    // Preset so that a test can tell an Information the call wrote from one it left alone.
    io.Information = 0xDEAD;
    return NtFsControlFile(handle, nullptr, nullptr, nullptr, &io, code, const_cast<void*>(input),
                           inputLength, output, outputLength);
  }
  os::NtStatus Move(os::Handle device, os::Handle file, int64_t vcn, int64_t lcn, uint32_t count) {
    os::MoveFileData move{file, vcn, lcn, count};
    return Call(device, os::kFsctlMoveFile, &move, sizeof move, nullptr, 0);
  }

  // The extents one query returns from `vcn`, and its status.
  struct ExtentAnswer {
    os::NtStatus status;
    int64_t startingVcn;
    std::vector<Extent> extents;  // vcn, length, lcn as the answer describes them
  };
  ExtentAnswer QueryExtents(os::Handle file, int64_t vcn, uint32_t outputLength = 0x20010) {
    std::vector<uint8_t> buffer(outputLength);
    os::StartingVcnInput in{vcn};
    ExtentAnswer answer{
        Call(file, os::kFsctlGetRetrievalPointers, &in, sizeof in, buffer.data(), outputLength),
        0,
        {}};
    // A buffer overflow still carries the extents that fitted, so it is parsed like success; after
    // another status the buffer is not read.
    if (answer.status != os::kStatusSuccess && answer.status != os::kStatusBufferOverflow)
      return answer;
    auto* out = reinterpret_cast<os::RetrievalPointersBuffer*>(buffer.data());
    answer.startingVcn = out->StartingVcn;
    // An entry gives only its extent's end, so the length is the distance from the previous end:
    // start 0 with NextVcn 10 and 14 gives lengths 10 and 4.
    int64_t previous = out->StartingVcn;
    for (uint32_t i = 0; i < out->ExtentCount; ++i) {
      answer.extents.push_back({previous, out->Extents[i].NextVcn - previous, out->Extents[i].Lcn});
      previous = out->Extents[i].NextVcn;
    }
    return answer;
  }

  os::IoStatusBlock io{};
};

}  // namespace kestrel::sim

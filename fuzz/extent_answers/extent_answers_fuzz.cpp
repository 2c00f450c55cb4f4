// The extent query's answers (FSCTL_GET_RETRIEVAL_POINTERS): counts, VCN order, runs
// without clusters, partial answers and statuses as the fuzzer chooses, taken in by the
// engine's own entry points (RefreshFileInfo, GetRuns, MoveFileLower, the compaction) on
// a simulated drive whose other answers are the file system's own.
//
// Input: one byte for the MFT zone, then for each extent query a choice (the file
// system's answer, its answer cut short, or a made-up one) and what it needs.
#include "fuzz/common/engine_world.h"

namespace kestrel::fuzz {
namespace {

class ExtentAnswers : public EngineWorld {
 public:
  explicit ExtentAnswers(FuzzedDataProvider& in)
      : EngineWorld(in, os::kFsctlGetRetrievalPointers) {}

 protected:
  std::optional<sim::SimVolume::MadeUpAnswer> Answer(int64_t requested, uint8_t* output,
                                                     uint32_t outputLength,
                                                     uintptr_t& information) override {
    const size_t room =
        outputLength < os::kRetrievalHeaderSize
            ? 0
            : (outputLength - os::kRetrievalHeaderSize) / sizeof(os::RetrievalExtent);
    switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        return std::nullopt;
      case 1:
        return CutShort(requested, output, room, information);
      default:
        return MadeUp(requested, output, room, information);
    }
  }

 private:
  // The true extents from the one holding `requested`, only the first few of them.
  std::optional<sim::SimVolume::MadeUpAnswer> CutShort(int64_t requested, uint8_t* output,
                                                       size_t room, uintptr_t& information) {
    if (current_.empty() || room == 0) return std::nullopt;
    const std::vector<sim::Extent> extents = disk_->Extents(current_);
    size_t first = 0;
    while (first < extents.size() && extents[first].vcn + extents[first].length <= requested)
      ++first;
    if (first == extents.size()) return std::nullopt;
    const size_t left = extents.size() - first;
    const size_t count = std::min<size_t>(room, in_.ConsumeIntegralInRange<size_t>(1, left));
    Header(output, static_cast<uint32_t>(count), extents[first].vcn);
    for (size_t i = 0; i < count; ++i) {
      const sim::Extent& e = extents[first + i];
      Extent(output, i, {e.vcn + e.length, e.lcn < 0 ? -1 : e.lcn});
    }
    information = os::kRetrievalHeaderSize + count * sizeof(os::RetrievalExtent);
    sim::SimVolume::MadeUpAnswer answer;
    answer.status = first + count < extents.size() ? os::kStatusBufferOverflow : os::kStatusSuccess;
    answer.pending = in_.ConsumeBool();
    return answer;
  }

  // Whatever the fuzzer says: a count that may not match the extents written, VCNs in any
  // order, clusters anywhere or none.
  std::optional<sim::SimVolume::MadeUpAnswer> MadeUp(int64_t requested, uint8_t* output,
                                                     size_t room, uintptr_t& information) {
    sim::SimVolume::MadeUpAnswer answer = Status();
    if (room == 0) return answer;
    const size_t written = std::min<size_t>(room, in_.ConsumeIntegralInRange<size_t>(0, 12));
    const uint32_t count =
        in_.ConsumeBool() ? static_cast<uint32_t>(written) : in_.ConsumeIntegral<uint32_t>();
    int64_t vcn = PickNumber(in_, requested);
    Header(output, count, vcn);
    for (size_t i = 0; i < written; ++i) {
      vcn = PickNumber(in_, Wrapped(vcn, in_.ConsumeIntegralInRange<int64_t>(1, 20)));
      const int64_t lcn = in_.ConsumeBool() ? -1 : PickNumber(in_, 1000);
      Extent(output, i, {vcn, lcn});
    }
    information = os::kRetrievalHeaderSize + written * sizeof(os::RetrievalExtent);
    return answer;
  }

  static void Header(uint8_t* output, uint32_t count, int64_t startingVcn) {
    std::memset(output, 0, os::kRetrievalHeaderSize);
    std::memcpy(output + offsetof(os::RetrievalPointersBuffer, ExtentCount), &count, sizeof count);
    std::memcpy(output + offsetof(os::RetrievalPointersBuffer, StartingVcn), &startingVcn,
                sizeof startingVcn);
  }
  static void Extent(uint8_t* output, size_t index, os::RetrievalExtent extent) {
    std::memcpy(output + os::kRetrievalHeaderSize + index * sizeof extent, &extent, sizeof extent);
  }
};

}  // namespace
}  // namespace kestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kestrel::fuzz::ExtentAnswers world(in);
  world.Run();
  world.Check();
  return 0;
}

// The bitmap query's answers (FSCTL_GET_VOLUME_BITMAP): starting LCN, size, bits and
// statuses (overflow answers, pending ones) as the fuzzer chooses, taken in by the engine's
// bitmap read and searches and by the moves that rely on them, on a simulated drive whose
// other answers are the file system's own.
//
// Input: one byte for the MFT zone, then for each bitmap query a choice (the file system's
// answer or a made-up one) and what it needs.
#include <bit>

#include "fuzz/common/engine_world.h"

namespace kestrel::fuzz {
namespace {

constexpr int64_t kLargestBelieved = int64_t{1} << 27;
constexpr int64_t kNeverBelieved = int64_t{1} << 35;

class BitmapAnswers : public EngineWorld {
 public:
  explicit BitmapAnswers(FuzzedDataProvider& in) : EngineWorld(in, os::kFsctlGetVolumeBitmap) {}

 protected:
  std::optional<sim::SimVolume::MadeUpAnswer> Answer(int64_t requested, uint8_t* output,
                                                     uint32_t outputLength,
                                                     uintptr_t& information) override {
    if (in_.ConsumeIntegralInRange<int>(0, 2) == 0) return std::nullopt;
    sim::SimVolume::MadeUpAnswer answer = Status();
    if (outputLength < os::kBitmapHeaderSize) return answer;
    const int64_t start = PickNumber(in_, requested & ~int64_t{7});
    int64_t size = PickNumber(in_, Wrapped(kClusters, Wrapped(~start, 1)));
    // A size the engine believes but that takes gigabytes would only try the allocator:
    // kept to a 16 MiB bitmap.
    if (size > kLargestBelieved && size < kNeverBelieved) size = kLargestBelieved;
    std::memcpy(output, &start, sizeof start);
    std::memcpy(output + 8, &size, sizeof size);
    // The bits: the volume's own with some flipped, all free, all in use, or the script's.
    const size_t room = outputLength - os::kBitmapHeaderSize;
    const size_t length =
        std::min<size_t>(room, in_.ConsumeIntegralInRange<size_t>(0, kClusters / 8 + 64));
    uint8_t* bits = output + os::kBitmapHeaderSize;
    const int kind = in_.ConsumeIntegralInRange<int>(0, 3);
    for (size_t i = 0; i < length; ++i) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; ++b) {
        const int64_t lcn = static_cast<int64_t>(i) * 8 + b;
        if (lcn < kClusters && disk_->IsInUse(lcn)) byte |= static_cast<uint8_t>(1u << b);
      }
      switch (kind) {
        case 0:
          bits[i] = byte ^ in_.ConsumeIntegral<uint8_t>();
          break;
        case 1:
          bits[i] = 0;
          break;
        case 2:
          bits[i] = 0xFF;
          break;
        default:
          bits[i] = byte;
          break;
      }
    }
    information = os::kBitmapHeaderSize + length;
    return answer;
  }
};

}  // namespace
}  // namespace kestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  kestrel::fuzz::BitmapAnswers world(in);
  world.Run();
  world.Check();
  return 0;
}

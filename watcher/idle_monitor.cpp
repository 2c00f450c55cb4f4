// The disk idle monitor: measures how idle the drive's physical disk is, every one to five
// seconds, and sets or resets the idle event that every Watcher of that disk shares.
#include "watcher/idle_monitor.h"

#include <memory>

#include "platform/process.h"
#include "platform/sync.h"
#include "platform/trace.h"
#include "platform/wmi.h"
#include "watcher/disk_facts.h"
#include "watcher/watcher.h"

namespace kestrel {
namespace {

// A COM object the monitor needs could not be made.
struct ComObjectUnavailable {};

template <typename T>
void Require(os::HResult result, const os::ComPtr<T>& object) {
  if (os::Failed(result) || !object) throw ComObjectUnavailable{};
}

// Leaves COM however the cycle ends.
class ComApartment {
 public:
  ComApartment() = default;
  ~ComApartment() { os::CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

// The namespace's name as a BSTR, freed however the cycle ends.
class NamespaceName {
 public:
  NamespaceName() : text_(os::SysAllocString(u"\\\\.\\root\\cimv2")) {
    if (text_ == nullptr) throw ComObjectUnavailable{};
  }
  ~NamespaceName() { Free(); }
  NamespaceName(const NamespaceName&) = delete;
  NamespaceName& operator=(const NamespaceName&) = delete;

  const char16_t* get() const { return text_; }
  void Free() {
    os::SysFreeString(text_);
    text_ = nullptr;
  }

 private:
  char16_t* text_;
};

// A BSTR of the caller's text, freed however the look ends.
class OwnedBstr {
 public:
  explicit OwnedBstr(const char16_t* text) : text_(os::SysAllocString(text)) {}
  ~OwnedBstr() { os::SysFreeString(text_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  const char16_t* get() const { return text_; }

 private:
  char16_t* text_;
};

// How often the monitor asks again whether the volume has shadow copies: restore points
// come and go over days, not seconds.
constexpr uint32_t kShadowCopyCheckMs = 10 * 60 * 1000;

bool SameVolumeName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Whether the volume has shadow copies, asked of the namespace the monitor is connected
// to. A query that fails leaves the last answer as it was.
void LookForShadowCopies(Watcher& watcher, os::WbemServices* services) {
  const std::string volume = VolumeGuidName(watcher.drivePath);
  if (volume.empty()) return;
  const OwnedBstr language(u"WQL");
  const OwnedBstr query(u"SELECT VolumeName FROM Win32_ShadowCopy");
  if (!language.get() || !query.get()) return;
  os::ComPtr<os::EnumWbemClassObject> found;
  const os::HResult asked = services->ExecQuery(
      language.get(), query.get(), os::kWbemFlagForwardOnly | os::kWbemFlagReturnImmediately,
      nullptr, found.Out());
  if (os::Failed(asked) || !found) return;
  bool has = false;
  while (!has) {
    os::ComPtr<os::WbemClassObject> copy;
    uint32_t returned = 0;
    if (found->Next(os::kWbemInfinite, 1, copy.Out(), &returned) != os::kSOk || returned == 0 ||
        !copy)
      break;
    std::u16string name;
    has = os::Succeeded(copy->GetStringProperty(u"VolumeName", &name)) &&
          SameVolumeName(os::WideToAnsi(name), volume);
  }
  watcher.hasShadowCopies.store(has ? 1 : 0, std::memory_order_relaxed);
}

// Whether this cycle asks about shadow copies: on systems that keep them, at the first
// cycle and then every kShadowCopyCheckMs.
bool ShadowCopyCheckDue(Watcher& watcher) {
  if (watcher.shadowCopySystem < 0) watcher.shadowCopySystem = SystemHasShadowCopies() ? 1 : 0;
  if (watcher.shadowCopySystem == 0) return false;
  const uint32_t now = os::GetTickCount();
  if (watcher.shadowCopiesChecked && now - watcher.shadowCopiesCheckedAt < kShadowCopyCheckMs)
    return false;
  watcher.shadowCopiesChecked = true;
  watcher.shadowCopiesCheckedAt = now;
  return true;
}

os::HResult SetProxySecurity(os::Unknown* proxy) {
  return os::CoSetProxyBlanket(proxy, os::kRpcCAuthnWinnt, os::kRpcCAuthzNone, nullptr,
                               os::kRpcCAuthnLevelDefault, os::kRpcCImpLevelImpersonate, nullptr,
                               os::kEoacNone);
}

enum class Outcome { Measured, EndThread };

// One measurement over an open namespace connection: two samples of the disk's object,
// the idle decision and the next pause.
Outcome MeasureDisk(Watcher& watcher, os::WbemServices* services, uint32_t& pause) {
  {
    os::ComPtr<os::Unknown> unknown;
    Require(services->QueryInterface(os::InterfaceId::Unknown, unknown.OutVoid()), unknown);
    os::HResult result = SetProxySecurity(services);
    if (os::Succeeded(result)) result = SetProxySecurity(unknown.get());
    if (os::Failed(result)) {
      StdoutTrace("Could not set proxy blanket. Error code: 0x%x\n", static_cast<uint32_t>(result));
      return Outcome::EndThread;
    }
  }
  if (ShadowCopyCheckDue(watcher)) LookForShadowCopies(watcher, services);

  os::ComPtr<os::WbemRefresher> refresher;
  Require(os::CoCreateInstance(os::ClassId::WbemRefresher, nullptr, os::kClsctxInprocServer,
                               os::InterfaceId::WbemRefresher, refresher.OutVoid()),
          refresher);
  os::ComPtr<os::WbemConfigureRefresher> configureRefresher;
  Require(refresher->QueryInterface(os::InterfaceId::WbemConfigureRefresher,
                                    configureRefresher.OutVoid()),
          configureRefresher);

  // The formatted class first; the raw class only when the formatted object cannot be
  // added. The choice is made afresh in every cycle.
  std::unique_ptr<FormattedIdleSampler> sampler = std::make_unique<FormattedIdleSampler>(
      refresher.get(), services, configureRefresher.get(), watcher.diskInstanceName);
  os::ComPtr<os::WbemObjectAccess> objectAccess;
  *objectAccess.Out() = sampler->AddToRefresher();
  if (!objectAccess) {
    sampler.reset();
    sampler = std::make_unique<RawIdleSampler>(refresher.get(), services, configureRefresher.get(),
                                               watcher.diskInstanceName);
    *objectAccess.Out() = sampler->AddToRefresher();
  }
  if (!objectAccess) {
    DebugTrace("Did not retrieve the object\n");
    return Outcome::EndThread;
  }

  // The first sample only primes the counters.
  sampler->Sample();
  if (os::WaitForSingleObject(watcher.stopEvent.handle(), 1) == os::kWaitObject0)
    return Outcome::EndThread;
  const uint32_t percentIdle = sampler->Sample();
  if (IsIdle(percentIdle))
    watcher.idleEvent.Set();
  else
    watcher.idleEvent.Reset();
  pause = PauseMilliseconds(percentIdle);

  sampler.reset();
  objectAccess.Reset();
  configureRefresher.Reset();
  refresher.Reset();
  return Outcome::Measured;
}

// One cycle: join COM, connect, measure, pause. False when the thread is to end.
bool RunCycle(Watcher& watcher, uint32_t& pause) {
  const os::HResult joined = os::CoInitializeEx(nullptr, os::kCoinitMultithreaded);
  if (os::Failed(joined)) {
    StdoutTrace("Failed to initialize COM library. Error code = 0x%x\n",
                static_cast<uint32_t>(joined));
    return false;
  }
  ComApartment apartment;
  os::ComPtr<os::WbemLocator> locator;
  Require(os::CoCreateInstance(os::ClassId::WbemLocator, nullptr, os::kClsctxInprocServer,
                               os::InterfaceId::WbemLocator, locator.OutVoid()),
          locator);
  NamespaceName namespaceName;
  os::ComPtr<os::WbemServices> services;
  const os::HResult connected = locator->ConnectServer(
      namespaceName.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Out());
  if (os::Succeeded(connected) && services) {
    if (MeasureDisk(watcher, services.get(), pause) == Outcome::EndThread) return false;
  } else if (os::WaitForSingleObject(watcher.stopEvent.handle(), 1) == os::kWaitObject0) {
    // A failed connection is tried again next cycle, after the usual pause. The stop is
    // looked at here too: otherwise a machine whose namespace never answers would keep
    // this thread, and the Watcher's deletion waiting on it, for ever.
    return false;
  }

  namespaceName.Free();
  // A stop ends the pause, so that the Watcher's deletion need not wait up to five seconds.
  if (os::WaitForSingleObject(watcher.stopEvent.handle(), pause) == os::kWaitObject0) return false;
  locator.Reset();
  services.Reset();
  return true;
}

}  // namespace

unsigned KESTREL_WINAPI Watcher::PerfDiskProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  try {
    // The latest pause computed; 1000 ms until a measurement has been made.
    uint32_t pause = 1000;
    while (!watcher->diskInstanceName.empty()) {
      if (!RunCycle(*watcher, pause)) break;
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::PerfDiskProc");
  }
  return 1;
}

}  // namespace kestrel

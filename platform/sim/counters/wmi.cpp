// COM and WMI of the simulated machine: a locator, a namespace connection, a refresher and
// the two "PhysicalDisk" performance classes, fed by the simulated disks' activity.
#include "platform/wmi.h"

#include <algorithm>
#include <vector>

#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::os {
namespace {

using sim::CounterClass;
using sim::PhysicalDisks;

PhysicalDisks& Disks() { return PhysicalDisks::Current(); }

// Where a simulated COM call begins.
PhysicalDisks& Call() {
  PhysicalDisks& disks = Disks();
  disks.Enter();
  return disks;
}

constexpr uint64_t kTicksPerMs = 10000;  // counters count 100 ns ticks
// GetPropertyHandle gives these out and Read takes them back, so both must use the same two
// values.
constexpr int32_t kIdleTimeHandle = 1;
constexpr int32_t kIdleTimeBaseHandle = 2;

const char* InterfaceName(InterfaceId id) {
  switch (id) {
    case InterfaceId::Unknown:
      return "IUnknown";
    case InterfaceId::WbemLocator:
      return "IWbemLocator";
    case InterfaceId::WbemServices:
      return "IWbemServices";
    case InterfaceId::WbemRefresher:
      return "IWbemRefresher";
    case InterfaceId::WbemConfigureRefresher:
      return "IWbemConfigureRefresher";
    case InterfaceId::WbemClassObject:
      return "IWbemClassObject";
    case InterfaceId::WbemObjectAccess:
      return "IWbemObjectAccess";
  }
  return "?";
}

// Serves logs and comparisons: each UTF-16 unit outside ASCII becomes '?', and null becomes an
// empty string, so callers may log a pointer before checking it.
std::string Narrow(const char16_t* text) {
  std::string out(text ? std::char_traits<char16_t>::length(text) : 0, '\0');
  for (char& c : out) {
    c = *text < 0x80 ? static_cast<char>(*text) : '?';
    ++text;
  }
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Reference counting and QueryInterface for the objects below; Derived::Find maps an
// interface to the matching base, or null.
template <typename Derived, typename... Interfaces>
class SimComObject : public Interfaces... {
 public:
  // The count starts at 1 for whoever created the object. liveComObjects rises here and falls in
  // the destructor, so a leaked reference shows as a count that stays above 0.
  SimComObject() { ++Disks().liveComObjects; }

  HResult QueryInterface(InterfaceId id, void** object) override {
    Call().Log({"QueryInterface(", Derived::kName, ", ", InterfaceName(id), ")"});
    if (object == nullptr) return kEPointer;
    // Find hands out a pointer with a reference for the caller.
    *object = static_cast<Derived*>(this)->Find(id);
    return *object == nullptr ? kENoInterface : kSOk;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    if (refs_ == 0) {
      Disks().Misuse(std::string("Release of a released ") + Derived::kName);
      return 0;
    }
    uint32_t left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~SimComObject() override { --Disks().liveComObjects; }
  // An interface of this object with a reference for the receiver.
  template <typename I>
  void* Ref(I* itself) {
    // Pointers from Find carry their own reference, which QueryInterface and CoCreateInstance rely
    // on. The result holds the address of the base I, so Find must cast to the requested interface
    // before calling this.
    AddRef();
    return itself;
  }

 private:
  uint32_t refs_ = 1;
};

class Services;

// What QueryInterface for IUnknown gives on a namespace connection: as with a real proxy,
// an object of its own, which needs its own security settings.
class ServicesIdentity : public SimComObject<ServicesIdentity, Unknown> {
 public:
  static constexpr const char* kName = "IUnknown";
  explicit ServicesIdentity(Services* services);
  ~ServicesIdentity() override;
  void* Find(InterfaceId id);

 private:
  // Holds a reference from constructor to destructor, so the connection stays alive while an
  // identity is held, even after the program has released the connection itself.
  Services* services_;
};

// One shadow copy (Win32_ShadowCopy), of which only the volume's name is asked.
class ShadowCopyObject : public SimComObject<ShadowCopyObject, WbemClassObject> {
 public:
  static constexpr const char* kName = "IWbemClassObject";
  explicit ShadowCopyObject(std::string volumeName) : volumeName_(std::move(volumeName)) {}
  void* Find(InterfaceId id) {
    if (id == InterfaceId::Unknown) return Ref(static_cast<Unknown*>(this));
    if (id == InterfaceId::WbemClassObject) return Ref(static_cast<WbemClassObject*>(this));
    return nullptr;
  }
  HResult GetStringProperty(const char16_t* name, std::u16string* value) override {
    PhysicalDisks& disks = Call();
    disks.Log({"Get(", Narrow(name), ")"});
    if (value == nullptr) return kWbemEInvalidParameter;
    if (Narrow(name) != "VolumeName") return kWbemENotFound;
    *value = AnsiToWide(volumeName_);
    return kSOk;
  }

 private:
  std::string volumeName_;
};

// The objects of a query, handed out one at a time.
class QueryResult : public SimComObject<QueryResult, EnumWbemClassObject> {
 public:
  static constexpr const char* kName = "IEnumWbemClassObject";
  explicit QueryResult(std::vector<std::string> volumeNames) : names_(std::move(volumeNames)) {}
  void* Find(InterfaceId id) {
    if (id == InterfaceId::Unknown) return Ref(static_cast<Unknown*>(this));
    return nullptr;
  }
  HResult Next(int32_t /*timeout*/, uint32_t count, WbemClassObject** objects,
               uint32_t* returned) override {
    PhysicalDisks& disks = Call();
    disks.Log({"Next"});
    // Only a count of 1 is accepted, so there is never more than one object to write and *returned
    // is 0 or 1.
    if (objects == nullptr || returned == nullptr || count != 1) return kWbemEInvalidParameter;
    *returned = 0;
    *objects = nullptr;
    // At the end both outputs are already cleared. kSFalse is a success code in COM, so a caller
    // that tests only for failure would not notice that the list has ended.
    if (next_ >= names_.size()) return kSFalse;
    *objects = new ShadowCopyObject(names_[next_++]);
    *returned = 1;
    return kSOk;
  }

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

class Services : public SimComObject<Services, WbemServices> {
 public:
  static constexpr const char* kName = "IWbemServices";
  void* Find(InterfaceId id) {
    // The new identity's starting count of 1 is already the caller's reference, so it does not go
    // through Ref. Each request makes another object.
    if (id == InterfaceId::Unknown) return static_cast<Unknown*>(new ServicesIdentity(this));
    if (id == InterfaceId::WbemServices) return Ref(static_cast<WbemServices*>(this));
    return nullptr;
  }

  // Knows one query: the shadow copies of every volume (Vista on), one object per snapshot.
  HResult ExecQuery(const char16_t* language, const char16_t* query, int32_t /*flags*/,
                    WbemContext* context, EnumWbemClassObject** result) override {
    PhysicalDisks& disks = Call();
    const std::string text = Narrow(query);
    disks.Log({"ExecQuery(", text, ")"});
    // Tests the address and not the text: it must have come from SysAllocString and not have been
    // freed since. A literal with the right characters is recorded as misuse, but the query still
    // goes on.
    if ((language && !disks.bstrs.count(language)) || (query && !disks.bstrs.count(query)))
      disks.Misuse("ExecQuery: the language or the query is not a BSTR");
    if (context != nullptr) disks.Misuse("ExecQuery: a context");
    if (result == nullptr || language == nullptr || query == nullptr) return kWbemEInvalidParameter;
    *result = nullptr;
    if (Lower(Narrow(language)) != "wql") return static_cast<HResult>(0x80041051u);
    const std::string lower = Lower(text);
    static constexpr std::string_view kFrom = " from win32_shadowcopy";
    // The length is tested before the subtraction, which would wrap for text shorter than kFrom.
    // "SELECT * FROM Win32_ShadowCopy" passes, since the text was lower-cased first; the property
    // list is not looked at.
    if (lower.rfind("select ", 0) != 0 || lower.size() < kFrom.size() ||
        lower.compare(lower.size() - kFrom.size(), kFrom.size(), kFrom) != 0)
      return static_cast<HResult>(0x80041017u);  // WBEM_E_INVALID_QUERY
    sim::Machine& machine = sim::Machine::Current();
    if (!machine.WindowsAtLeast(sim::kWindowsVista)) return kWbemEInvalidClass;
    // A volume with three snapshots adds its name three times. The names come in drive-letter
    // order, and a letter without a volume adds nothing.
    std::vector<std::string> names;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      if (sim::SimVolume* volume = machine.fileSystem().Volume(letter))
        for (int i = 0; i < volume->SnapshotCount(); ++i)
          names.push_back(sim::VolumeGuidName(letter));
    *result = new QueryResult(std::move(names));
    return kSOk;
  }
};

ServicesIdentity::ServicesIdentity(Services* services) : services_(services) {
  services_->AddRef();
}
ServicesIdentity::~ServicesIdentity() { services_->Release(); }
void* ServicesIdentity::Find(InterfaceId id) {
  if (id == InterfaceId::Unknown) return Ref(static_cast<Unknown*>(this));
  // Other interfaces come from the connection, so asking an identity for IWbemServices leads back
  // to the object it was made from, with a new reference on that.
  return services_->Find(id);
}

class Locator : public SimComObject<Locator, WbemLocator> {
 public:
  static constexpr const char* kName = "IWbemLocator";
  void* Find(InterfaceId id) {
    if (id == InterfaceId::Unknown) return Ref(static_cast<Unknown*>(this));
    if (id == InterfaceId::WbemLocator) return Ref(static_cast<WbemLocator*>(this));
    return nullptr;
  }

  HResult ConnectServer(const char16_t* networkResource, const char16_t* user,
                        const char16_t* password, const char16_t* locale, int32_t securityFlags,
                        const char16_t* authority, WbemContext* context,
                        WbemServices** services) override {
    PhysicalDisks& disks = Call();
    std::string ns = Narrow(networkResource);
    disks.Log({"ConnectServer(", ns, ")"});
    if (networkResource && !disks.bstrs.count(networkResource))
      disks.Misuse("ConnectServer: the namespace is not a BSTR");
    if (user || password || locale || securityFlags != 0 || authority || context)
      disks.Misuse("ConnectServer: unexpected user, password, locale, flags, authority or context");
    if (services == nullptr) return kWbemEInvalidParameter;
    *services = nullptr;
    // Only a failure code takes effect; with a success code the call carries on to the namespace
    // check.
    if (Failed(disks.connectResult)) return disks.connectResult;
    std::string lower = Lower(ns);
    if (lower != "\\\\.\\root\\cimv2" && lower != "root\\cimv2") return kWbemEInvalidNamespace;
    *services = new Services;
    return kSOk;
  }
};

// One refreshed instance of one of the two classes.
class PerfObject : public SimComObject<PerfObject, WbemClassObject, WbemObjectAccess> {
 public:
  static constexpr const char* kName = "IWbemClassObject";
  PerfObject(CounterClass counterClass, std::string instance)
      : counterClass_(counterClass), instance_(std::move(instance)) {
    // Takes the baseline for the first Refresh, whose formatted value thus covers the time since
    // the object was added. Until then the formatted value reads 0.
    Disks().Measure(instance_, &last_);
    Snapshot(last_);
  }

  void* Find(InterfaceId id) {
    // Both bases lead to an Unknown. Going through WbemClassObject each time gives the same
    // pointer for every IUnknown request, as COM's identity rule demands.
    if (id == InterfaceId::Unknown)
      return Ref(static_cast<Unknown*>(static_cast<WbemClassObject*>(this)));
    if (id == InterfaceId::WbemClassObject) return Ref(static_cast<WbemClassObject*>(this));
    if (id == InterfaceId::WbemObjectAccess && !Disks().objectAccessMissing)
      return Ref(static_cast<WbemObjectAccess*>(this));
    return nullptr;
  }

  // The formatted value is the share of idle time since the previous refresh (or since the
  // object was added); over no time at all it is the disk's state at this moment.
  void Refresh() {
    // If idle time goes from 1000 to 1750 ms while the clock goes from 2000 to 3000, the value is
    // 100 * 750 / 1000 = 75; fractions are dropped. The branch for an unmoved clock also avoids a
    // division by 0.
    sim::PhysicalDisks::Measurement now;
    if (!Disks().Measure(instance_, &now)) return;
    if (now.nowMs > last_.nowMs)
      formatted_ =
          static_cast<uint32_t>(100 * (now.idleMs - last_.idleMs) / (now.nowMs - last_.nowMs));
    else
      formatted_ = now.busy ? 0 : 100;
    // Reads between two refreshes return these stored figures, not live ones. last_ is replaced
    // only after the percentage has been worked out from its old values.
    Snapshot(now);
    last_ = now;
  }

  HResult GetStringProperty(const char16_t* name, std::u16string* /*value*/) override {
    Call().Log({"Get(", Narrow(name), ")"});
    return kWbemENotFound;
  }

  HResult GetPropertyHandle(const char16_t* name, int32_t* type, int32_t* handle) override {
    PhysicalDisks& disks = Call();
    std::string property = Narrow(name);
    disks.Log({"GetPropertyHandle(", property, ")"});
    if (name == nullptr || type == nullptr || handle == nullptr) return kWbemEInvalidParameter;
    if (property == "PercentIdleTime") {
      *type = Wide() ? kCimUint64 : kCimUint32;
      *handle = kIdleTimeHandle;
      return kSOk;
    }
    // The formatted class offers no base, as its value is a finished percentage. With
    // baseHandleMissing set, the raw class hides it too.
    if (property == "PercentIdleTime_Base" && counterClass_ == CounterClass::Raw &&
        !disks.baseHandleMissing) {
      *type = Wide() ? kCimUint64 : kCimUint32;
      *handle = kIdleTimeBaseHandle;
      return kSOk;
    }
    return kWbemENotFound;
  }

  HResult ReadDWORD(int32_t handle, uint32_t* value) override {
    // A failed read leaves the variable as it was, unless a made-up answer wrote to it.
    uint64_t reading = value ? *value : 0;
    const HResult result = Read("ReadDWORD", false, handle, value ? &reading : nullptr);
    if (value) *value = static_cast<uint32_t>(reading);
    return result;
  }

  HResult ReadQWORD(int32_t handle, uint64_t* value) override {
    return Read("ReadQWORD", true, handle, value);
  }

 private:
  // Looked up on every call, so changing the switch after a handle was given out makes reads of
  // the old width fail with kWbemETypeMismatch.
  bool Wide() const {
    const PhysicalDisks& disks = Disks();
    return counterClass_ == CounterClass::Formatted ? disks.formattedCountersAre64Bit
                                                    : disks.rawCountersAre64Bit;
  }

  // The order of the checks matters: pointer and handle, then readAnswer, then the width, then the
  // counted faults. A read of the wrong width therefore does not use up one of the failures set by
  // FailReads.
  HResult Read(const char* call, bool wide, int32_t handle, uint64_t* value) {
    PhysicalDisks& disks = Call();
    const char* property = handle == kIdleTimeHandle       ? "PercentIdleTime"
                           : handle == kIdleTimeBaseHandle ? "PercentIdleTime_Base"
                                                           : "?";
    disks.Log({call, "(", property, ")"});
    if (value == nullptr) return kWbemEInvalidParameter;
    if (handle == kIdleTimeBaseHandle && counterClass_ != CounterClass::Raw)
      return kWbemEInvalidParameter;
    if (handle != kIdleTimeHandle && handle != kIdleTimeBaseHandle) return kWbemEInvalidParameter;
    if (disks.readAnswer) return disks.readAnswer(counterClass_, property, wide, value);
    if (wide != Wide()) return kWbemETypeMismatch;
    if (disks.ReadFails(counterClass_, property)) return kWbemEFailed;
    if (counterClass_ == CounterClass::Formatted)
      *value = formatted_;
    else
      *value = handle == kIdleTimeHandle ? rawIdle_ : rawBase_;
    // A 32-bit counter holds the low 32 bits of the tick count, so it wraps every seven
    // minutes or so.
    if (!wide) *value = static_cast<uint32_t>(*value);
    return kSOk;
  }

  void Snapshot(const sim::PhysicalDisks::Measurement& m) {
    // Kept at full width here and cut down only in Read. After 430 s the base is 4,300,000,000
    // ticks, which a 32-bit read reports as 5,032,704.
    rawIdle_ = m.idleMs * kTicksPerMs;
    rawBase_ = m.nowMs * kTicksPerMs;
  }

  CounterClass counterClass_;
  std::string instance_;
  sim::PhysicalDisks::Measurement last_;
  uint32_t formatted_ = 0;
  uint64_t rawIdle_ = 0;
  uint64_t rawBase_ = 0;
};

class Refresher : public SimComObject<Refresher, WbemRefresher, WbemConfigureRefresher> {
 public:
  static constexpr const char* kName = "IWbemRefresher";
  ~Refresher() override {
    // Gives back the references kept since AddObjectByPath. An object the program still holds
    // lives on but is no longer refreshed.
    for (PerfObject* object : objects_) object->Release();
  }

  void* Find(InterfaceId id) {
    if (id == InterfaceId::Unknown)
      return Ref(static_cast<Unknown*>(static_cast<WbemRefresher*>(this)));
    if (id == InterfaceId::WbemRefresher) return Ref(static_cast<WbemRefresher*>(this));
    if (id == InterfaceId::WbemConfigureRefresher)
      return Ref(static_cast<WbemConfigureRefresher*>(this));
    return nullptr;
  }

  HResult Refresh(int32_t flags) override {
    PhysicalDisks& disks = Call();
    disks.Log({"Refresh"});
    if (flags != 0) disks.Misuse("Refresh: flags not 0");
    // The time passes before the objects are measured, so the cost of a refresh falls within the
    // interval they report.
    disks.Spend(disks.refreshCostMs);
    for (PerfObject* object : objects_) object->Refresh();
    return kSOk;
  }

  HResult AddObjectByPath(WbemServices* services, const char16_t* path, int32_t flags,
                          WbemContext* context, WbemClassObject** refreshable,
                          int32_t* id) override {
    PhysicalDisks& disks = Call();
    // WideToAnsi keeps characters up to 0xFF, which Narrow would turn into '?'. It takes a view,
    // which must not be built from null, hence the test.
    std::string text = path ? WideToAnsi(path) : std::string();
    disks.Log({"AddObjectByPath(", text, ")"});
    if (services == nullptr) disks.Misuse("AddObjectByPath: no namespace");
    if (flags != 0 || context != nullptr) disks.Misuse("AddObjectByPath: flags or context");
    // The id is an output, which the caller must give room for.
    if (id == nullptr) disks.Misuse("AddObjectByPath: no id pointer");
    if (path == nullptr || refreshable == nullptr || id == nullptr) return kWbemEInvalidParameter;
    *refreshable = nullptr;

    static constexpr std::string_view kFormatted = "Win32_PerfFormattedData_PerfDisk_PhysicalDisk";
    static constexpr std::string_view kRaw = "Win32_PerfRawData_PerfDisk_PhysicalDisk";
    size_t key = text.find(".Name=\"");
    // The 8 is the seven characters searched for plus a closing quote. Without the size test, a
    // path that stops after the opening quote would have that quote taken for the closing one.
    if (key == std::string::npos || text.size() < key + 8 || text.back() != '"')
      return kWbemEInvalidObjectPath;
    std::string className = text.substr(0, key);
    // For X.Name="0 C:" key is 1 and the size 13, so the four characters from position 8 are
    // taken: 0 C:.
    std::string instance = text.substr(key + 7, text.size() - key - 8);
    if (instance.find('"') != std::string::npos) return kWbemEInvalidObjectPath;
    CounterClass counterClass;
    if (className == kFormatted && disks.formattedClassPresent)
      counterClass = CounterClass::Formatted;
    else if (className == kRaw && disks.rawClassPresent)
      counterClass = CounterClass::Raw;
    else
      return kWbemEInvalidClass;
    // Succeeds with *refreshable null and *id not written, so a caller has to check the pointer as
    // well as the result.
    if (disks.addDeliversNoObject) return kSOk;
    sim::PhysicalDisks::Measurement unused;
    // Measure serves here only to test that the instance exists; the PerfObject takes its own
    // measurement when constructed.
    if (!disks.Measure(instance, &unused)) return kWbemENotFound;

    // The starting reference belongs to objects_ and the AddRef is for the caller, so either side
    // may release first. The id is the object's position in objects_, counted from 1.
    auto* object = new PerfObject(counterClass, instance);
    objects_.push_back(object);  // the refresher's own reference
    object->AddRef();
    *refreshable = object;
    *id = static_cast<int32_t>(objects_.size());
    return kSOk;
  }

 private:
  std::vector<PerfObject*> objects_;
};

// The name of a proxy the blanket can be set on, or null.
const char* ProxyName(Unknown* proxy) {
  // dynamic_cast looks at the real object behind the pointer, so a locator or a refresher gives
  // null here and CoSetProxyBlanket answers kEInvalidArg.
  if (dynamic_cast<Services*>(proxy)) return "IWbemServices";
  if (dynamic_cast<ServicesIdentity*>(proxy)) return "IUnknown";
  return nullptr;
}

}  // namespace

HResult CoInitializeEx(void* reserved, uint32_t coInit) {
  PhysicalDisks& disks = Call();
  disks.Log({coInit == kCoinitMultithreaded ? "CoInitializeEx(MTA)" : "CoInitializeEx(STA)"});
  if (reserved) disks.Misuse("CoInitializeEx: reserved argument not null");
  // Returns before JoinApartment, so a failed call owes no CoUninitialize.
  if (Failed(disks.coInitializeResult)) return disks.coInitializeResult;
  disks.JoinApartment();
  // Starts a new cycle for proxyBlanketFailsOnCall. The count is shared by the whole machine, so a
  // successful call on another thread restarts it too.
  disks.proxyBlanketCalls = 0;
  return kSOk;
}

void CoUninitialize() {
  PhysicalDisks& disks = Call();
  disks.Log({"CoUninitialize"});
  if (!disks.LeaveApartment()) disks.Misuse("CoUninitialize without CoInitializeEx");
}

HResult CoCreateInstance(ClassId classId, Unknown* outer, uint32_t context, InterfaceId interfaceId,
                         void** object) {
  PhysicalDisks& disks = Call();
  bool locator = classId == ClassId::WbemLocator;
  disks.Log({"CoCreateInstance(", locator ? "WbemLocator" : "WbemRefresher", ", ",
             InterfaceName(interfaceId), ")"});
  if (outer != nullptr || context != kClsctxInprocServer)
    disks.Misuse("CoCreateInstance: aggregation or a context other than in-process");
  if (object == nullptr) return kEPointer;
  *object = nullptr;
  // Looks at the calling thread only: an apartment joined on another thread does not help.
  if (!disks.InApartment()) return kCoENotInitialized;
  if (!(locator ? disks.locatorRegistered : disks.refresherRegistered)) return kRegdbEClassNotReg;
  if (locator) {
    // The object starts with one reference, Find adds the caller's and Release drops the first. If
    // the object lacks the interface, Find gives null and the Release deletes it.
    auto* created = new Locator;
    *object = created->Find(interfaceId);
    created->Release();
  } else {
    auto* created = new Refresher;
    *object = created->Find(interfaceId);
    created->Release();
  }
  return *object ? kSOk : kENoInterface;
}

HResult CoSetProxyBlanket(Unknown* proxy, uint32_t authnService, uint32_t authzService,
                          const char16_t* serverPrincipalName, uint32_t authnLevel,
                          uint32_t impersonationLevel, void* authInfo, uint32_t capabilities) {
  PhysicalDisks& disks = Call();
  const char* name = proxy ? ProxyName(proxy) : nullptr;
  disks.Log({"CoSetProxyBlanket(", name ? name : "?", ")"});
  if (authnService != kRpcCAuthnWinnt || authzService != kRpcCAuthzNone ||
      serverPrincipalName != nullptr || authnLevel != kRpcCAuthnLevelDefault ||
      impersonationLevel != kRpcCImpLevelImpersonate || authInfo != nullptr ||
      capabilities != kEoacNone)
    disks.Misuse("CoSetProxyBlanket: unexpected security settings");
  if (name == nullptr) return kEInvalidArg;
  // The first recognised proxy makes the count 1, so a setting of 0 never matches. With 2, the
  // first call of a cycle passes and the second fails. Calls refused above for an unknown proxy
  // are not counted.
  if (++disks.proxyBlanketCalls == disks.proxyBlanketFailsOnCall) return disks.proxyBlanketFailure;
  return kSOk;
}

char16_t* SysAllocString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::char_traits<char16_t>::length(text);
  auto* copy = new char16_t[n + 1];
  std::copy(text, text + n + 1, copy);
  PhysicalDisks& disks = Call();
  // Registers the address, which is how ConnectServer and ExecQuery tell a BSTR from an ordinary
  // string.
  disks.bstrs.insert(copy);
  ++disks.liveBstrs;
  return copy;
}

void SysFreeString(char16_t* text) {
  if (text == nullptr) return;
  PhysicalDisks& disks = Call();
  // An address that is not in the set is left alone, so freeing a string twice is recorded instead
  // of deleting it again.
  if (disks.bstrs.erase(text) == 0) {
    disks.Misuse("SysFreeString of a string that is not a live BSTR");
    return;
  }
  --disks.liveBstrs;
  delete[] text;
}

// The simulated machine's ANSI code page is Latin-1.
std::u16string AnsiToWide(std::string_view text) {
  // Latin-1 codes equal the first 256 Unicode ones. The step through unsigned char keeps \xE4 at
  // 0xE4; a signed char would widen to 0xFFE4.
  std::u16string wide(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  return wide;
}

std::string WideToAnsi(std::u16string_view text) {
  // Reverses AnsiToWide exactly for characters below 0x100; the others become '?', so the length
  // in units stays the same.
  std::string narrow(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i)
    narrow[i] = text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
  return narrow;
}

}  // namespace kestrel::os

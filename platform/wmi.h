// COM and Windows Management Instrumentation: the few interfaces the idle monitor uses to
// read a physical disk's performance counters, mirrored as small reference-counted
// interfaces so that nothing above this layer needs the system's COM headers.
//
// Results are HRESULTs (negative = failure). Wide strings are UTF-16. Every interface
// pointer handed out carries one reference for the receiver, released with Release().
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/types.h"

namespace kestrel::os {

using HResult = int32_t;

constexpr HResult kSOk = 0;
constexpr HResult kSFalse = 1;
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
constexpr HResult kEPointer = static_cast<HResult>(0x80004003u);
constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
constexpr HResult kEAccessDenied = static_cast<HResult>(0x80070005u);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106u);
constexpr HResult kCoENotInitialized = static_cast<HResult>(0x800401F0u);
constexpr HResult kRegdbEClassNotReg = static_cast<HResult>(0x80040154u);
constexpr HResult kWbemEFailed = static_cast<HResult>(0x80041001u);
constexpr HResult kWbemENotFound = static_cast<HResult>(0x80041002u);
constexpr HResult kWbemETypeMismatch = static_cast<HResult>(0x80041005u);
constexpr HResult kWbemEInvalidParameter = static_cast<HResult>(0x80041008u);
constexpr HResult kWbemEInvalidNamespace = static_cast<HResult>(0x8004100Eu);
constexpr HResult kWbemEInvalidClass = static_cast<HResult>(0x80041010u);
constexpr HResult kWbemEInvalidObjectPath = static_cast<HResult>(0x8004103Au);

inline bool Failed(HResult result) { return result < 0; }
inline bool Succeeded(HResult result) { return result >= 0; }

// CoInitializeEx, CoCreateInstance and CoSetProxyBlanket arguments.
constexpr uint32_t kCoinitMultithreaded = 0x0;
constexpr uint32_t kClsctxInprocServer = 0x1;
constexpr uint32_t kRpcCAuthnWinnt = 10;
constexpr uint32_t kRpcCAuthzNone = 0;
constexpr uint32_t kRpcCAuthnLevelDefault = 0;
constexpr uint32_t kRpcCImpLevelImpersonate = 3;
constexpr uint32_t kEoacNone = 0;

// CIM type codes reported by GetPropertyHandle.
constexpr int32_t kCimSint32 = 3;
constexpr int32_t kCimUint32 = 19;
constexpr int32_t kCimSint64 = 20;
constexpr int32_t kCimUint64 = 21;

// The classes and interfaces used here.
enum class ClassId { WbemLocator, WbemRefresher };
enum class InterfaceId {
  Unknown,
  WbemLocator,
  WbemServices,
  WbemRefresher,
  WbemConfigureRefresher,
  WbemClassObject,
  WbemObjectAccess,
};

// IUnknown.
class Unknown {
 public:
  virtual HResult QueryInterface(InterfaceId interfaceId, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~Unknown() = default;
};

// IWbemContext: only ever passed as null.
class WbemContext;

// IWbemClassObject: the refreshable object AddObjectByPath delivers, and each object a
// query delivers.
class WbemClassObject : public Unknown {
 public:
  // IWbemClassObject::Get of a string property: its text (a VT_BSTR value; "" for VT_NULL).
  virtual HResult GetStringProperty(const char16_t* name, std::u16string* value) = 0;
};

// IEnumWbemClassObject: the objects a query delivers, one at a time.
class EnumWbemClassObject : public Unknown {
 public:
  // Next(timeout, 1, &object, &returned): kSOk with one object, kSFalse at the end.
  virtual HResult Next(int32_t timeout, uint32_t count, WbemClassObject** objects,
                       uint32_t* returned) = 0;
};

constexpr int32_t kWbemInfinite = -1;
constexpr int32_t kWbemFlagReturnImmediately = 0x10;
constexpr int32_t kWbemFlagForwardOnly = 0x20;

// IWbemServices: a connection to a namespace.
class WbemServices : public Unknown {
 public:
  // ExecQuery with a BSTR language ("WQL") and query.
  virtual HResult ExecQuery(const char16_t* language, const char16_t* query, int32_t flags,
                            WbemContext* context, EnumWbemClassObject** result) = 0;
};

// IWbemLocator.
class WbemLocator : public Unknown {
 public:
  virtual HResult ConnectServer(const char16_t* networkResource, const char16_t* user,
                                const char16_t* password, const char16_t* locale,
                                int32_t securityFlags, const char16_t* authority,
                                WbemContext* context, WbemServices** services) = 0;
};

// IWbemRefresher.
class WbemRefresher : public Unknown {
 public:
  virtual HResult Refresh(int32_t flags) = 0;
};

// IWbemConfigureRefresher.
class WbemConfigureRefresher : public Unknown {
 public:
  virtual HResult AddObjectByPath(WbemServices* services, const char16_t* path, int32_t flags,
                                  WbemContext* context, WbemClassObject** refreshable,
                                  int32_t* id) = 0;
};

// IWbemObjectAccess.
class WbemObjectAccess : public Unknown {
 public:
  virtual HResult GetPropertyHandle(const char16_t* name, int32_t* type, int32_t* handle) = 0;
  // The read must fit the property's type: ReadDWORD for 32-bit properties, ReadQWORD for
  // 64-bit ones.
  virtual HResult ReadDWORD(int32_t handle, uint32_t* value) = 0;
  virtual HResult ReadQWORD(int32_t handle, uint64_t* value) = 0;
};

HResult CoInitializeEx(void* reserved, uint32_t coInit);
void CoUninitialize();
HResult CoCreateInstance(ClassId classId, Unknown* outer, uint32_t context, InterfaceId interfaceId,
                         void** object);
HResult CoSetProxyBlanket(Unknown* proxy, uint32_t authnService, uint32_t authzService,
                          const char16_t* serverPrincipalName, uint32_t authnLevel,
                          uint32_t impersonationLevel, void* authInfo, uint32_t capabilities);

// BSTR allocation. Null on failure.
char16_t* SysAllocString(const char16_t* text);
void SysFreeString(char16_t* text);

// MultiByteToWideChar and WideCharToMultiByte with the system's ANSI code page.
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// Holds one reference to an interface and releases it when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes a reference of its own on `p`.
  static ComPtr Share(T* p) {
    ComPtr result;
    result.p_ = p;
    if (p) p->AddRef();
    return result;
  }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(p_, nullptr); }
  // Where a call delivers a new reference; whatever was held is released first.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace kestrel::os

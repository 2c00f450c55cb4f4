// COM and WMI through the real interfaces: each platform interface pointer is a small
// adapter holding one reference to the system's object.
#include "platform/wmi.h"

#include "platform/win32/windows_api.h"
// After windows.h.
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

namespace kestrel::os {
namespace {

// Carries the platform's COM and WMI calls through to the system's objects and wraps what comes
// back. CoCreateInstance is the way in: it obtains a system interface and Wrap puts it in the
// matching adapter, whose methods then hand out further adapters for connections, queries, result
// objects and refreshable counters. Where a call takes a platform pointer as an argument, NativeOf
// finds the system's object behind it. A system reference passes to its adapter only once that
// adapter exists; until then the function that received it must release it. COM has to be
// initialised on the calling thread before objects are created.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "BSTRs are UTF-16");
// AddObjectByPath, GetPropertyHandle and ReadDWORD let the system write a long or DWORD through a
// pointer to the caller's 32-bit integer, so a difference in size would overwrite neighbouring
// memory.
static_assert(sizeof(long) == sizeof(int32_t) && sizeof(DWORD) == sizeof(uint32_t));
// Arguments go to the system without a translation table. A constant that differed would quietly
// change a call, so a mismatch stops the build instead.
static_assert(kCoinitMultithreaded == COINIT_MULTITHREADED);
static_assert(kClsctxInprocServer == CLSCTX_INPROC_SERVER);
static_assert(kRpcCAuthnWinnt == RPC_C_AUTHN_WINNT);
static_assert(kRpcCAuthzNone == RPC_C_AUTHZ_NONE);
static_assert(kRpcCAuthnLevelDefault == RPC_C_AUTHN_LEVEL_DEFAULT);
static_assert(kRpcCImpLevelImpersonate == RPC_C_IMP_LEVEL_IMPERSONATE);
static_assert(kEoacNone == EOAC_NONE);
static_assert(kCimSint32 == CIM_SINT32 && kCimUint32 == CIM_UINT32);
static_assert(kCimSint64 == CIM_SINT64 && kCimUint64 == CIM_UINT64);
static_assert(sizeof(UINT64) == sizeof(uint64_t));
static_assert(kWbemInfinite == static_cast<int32_t>(WBEM_INFINITE));
static_assert(kWbemFlagReturnImmediately == WBEM_FLAG_RETURN_IMMEDIATELY);
static_assert(kWbemFlagForwardOnly == WBEM_FLAG_FORWARD_ONLY);
// System results are returned to callers unchanged, so a comparison with a platform constant works
// only while both have the same signed 32-bit value.
static_assert(kENoInterface == static_cast<HResult>(E_NOINTERFACE));
static_assert(kEPointer == static_cast<HResult>(E_POINTER));
static_assert(kEFail == static_cast<HResult>(E_FAIL));
static_assert(kEInvalidArg == static_cast<HResult>(E_INVALIDARG));
static_assert(kEOutOfMemory == static_cast<HResult>(E_OUTOFMEMORY));
static_assert(kRpcEChangedMode == static_cast<HResult>(RPC_E_CHANGED_MODE));
static_assert(kCoENotInitialized == static_cast<HResult>(CO_E_NOTINITIALIZED));
static_assert(kRegdbEClassNotReg == static_cast<HResult>(REGDB_E_CLASSNOTREG));
static_assert(kWbemEFailed == static_cast<HResult>(WBEM_E_FAILED));
static_assert(kWbemENotFound == static_cast<HResult>(WBEM_E_NOT_FOUND));
static_assert(kWbemETypeMismatch == static_cast<HResult>(WBEM_E_TYPE_MISMATCH));
static_assert(kWbemEInvalidParameter == static_cast<HResult>(WBEM_E_INVALID_PARAMETER));
static_assert(kWbemEInvalidNamespace == static_cast<HResult>(WBEM_E_INVALID_NAMESPACE));
static_assert(kWbemEInvalidClass == static_cast<HResult>(WBEM_E_INVALID_CLASS));
static_assert(kWbemEInvalidObjectPath == static_cast<HResult>(WBEM_E_INVALID_OBJECT_PATH));

// Reinterprets the pointer without copying: the result lives as long as the input, and null stays
// null.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
// Changes the type only. It allocates nothing and adds no length prefix, so where a true BSTR is
// needed the text must already come from SysAllocString.
BSTR Bstr(const char16_t* text) { return const_cast<BSTR>(Wide(text)); }

// Must agree with Wrap: the interface requested here for an id is the type Wrap casts the returned
// pointer to. A new id needs a case in both.
const IID& NativeInterface(InterfaceId id) {
  switch (id) {
    case InterfaceId::WbemLocator:
      return IID_IWbemLocator;
    case InterfaceId::WbemServices:
      return IID_IWbemServices;
    case InterfaceId::WbemRefresher:
      return IID_IWbemRefresher;
    case InterfaceId::WbemConfigureRefresher:
      return IID_IWbemConfigureRefresher;
    case InterfaceId::WbemClassObject:
      return IID_IWbemClassObject;
    case InterfaceId::WbemObjectAccess:
      return IID_IWbemObjectAccess;
    case InterfaceId::Unknown:
      break;
  }
  return IID_IUnknown;
}

// What every adapter offers besides its platform interface: the system's object.
class NativeHolder {
 public:
  // A borrowed pointer: no reference is added, so it is good only while the adapter lives.
  virtual ::IUnknown* native() const = 0;

 protected:
  // Protected and not virtual, because adapters are destroyed by their own Release and not through
  // this base.
  ~NativeHolder() = default;
};

::IUnknown* NativeOf(Unknown* object) {
  // A cast across to a sibling base, resolved at run time. A null object gives null, and so does
  // an object that is not one of these adapters.
  auto* holder = dynamic_cast<NativeHolder*>(object);
  return holder ? holder->native() : nullptr;
}

// Declared early because Adapter::QueryInterface calls it, while its body needs the adapter
// classes that derive from Adapter.
void* Wrap(InterfaceId id, ::IUnknown* native);

// Holds one reference to `N`; its own count decides when to give it back.
template <typename I, typename N>
class Adapter : public I, public NativeHolder {
 public:
  // Takes over the caller's reference without an AddRef, so the caller must not release it
  // afterwards. The pointer must not be null, since the destructor calls through it.
  explicit Adapter(N* native) : native_(native) {}

  HResult QueryInterface(InterfaceId id, void** object) override {
    if (object == nullptr) return kEPointer;
    *object = nullptr;
    ::IUnknown* raw = nullptr;
    HRESULT result = native_->QueryInterface(NativeInterface(id), reinterpret_cast<void**>(&raw));
    if (FAILED(result)) return result;
    // A success code without a pointer is turned into a failure, so success here means a usable
    // object.
    if (raw == nullptr) return kENoInterface;
    *object = Wrap(id, raw);
    // Wrap takes over the reference only when it succeeds; without this release a failed
    // allocation would leak the system's object.
    if (*object == nullptr) {
      raw->Release();
      return kEOutOfMemory;
    }
    // A successful call makes a new adapter with its own count. Asking twice for the same
    // interface gives two different platform pointers, so they cannot be compared to tell whether
    // the object is the same.
    return result;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(InterlockedIncrement(&refs_)); }
  uint32_t Release() override {
    // The new count is kept in a local because the member is gone after the delete. With one
    // AddRef after creation the count is 2; the first Release returns 1, the second returns 0 and
    // destroys the adapter.
    long left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }
  ::IUnknown* native() const override { return native_; }

 protected:
  // Gives back the single system reference, however many platform references were counted in
  // between.
  ~Adapter() override { native_->Release(); }
  N* native_;

 private:
  // Starts at one, which is the receiver's reference, so code that creates an adapter hands it out
  // without an AddRef.
  long refs_ = 1;
};

class UnknownAdapter : public Adapter<Unknown, ::IUnknown> {
  using Adapter::Adapter;
};

class ClassObjectAdapter : public Adapter<WbemClassObject, ::IWbemClassObject> {
 public:
  using Adapter::Adapter;
  HResult GetStringProperty(const char16_t* name, std::u16string* value) override {
    if (value == nullptr) return kEPointer;
    // Cleared before the call, so a failure leaves an empty string and not the text of an earlier
    // read.
    value->clear();
    VARIANT variant;
    ::VariantInit(&variant);
    HRESULT result = native_->Get(Wide(name), 0, &variant, nullptr, nullptr);
    if (FAILED(result)) return result;
    // The length comes from the BSTR itself, so embedded zeros are kept. A VT_NULL value leaves
    // the text empty and succeeds; an integer value leaves it empty and gives kWbemETypeMismatch.
    if (variant.vt == VT_BSTR && variant.bstrVal != nullptr)
      value->assign(reinterpret_cast<const char16_t*>(variant.bstrVal),
                    ::SysStringLen(variant.bstrVal));
    else if (variant.vt != VT_NULL && variant.vt != VT_EMPTY)
      result = kWbemETypeMismatch;
    ::VariantClear(&variant);
    return result;
  }
};

class EnumAdapter : public Adapter<EnumWbemClassObject, ::IEnumWbemClassObject> {
 public:
  using Adapter::Adapter;
  HResult Next(int32_t timeout, uint32_t count, WbemClassObject** objects,
               uint32_t* returned) override {
    // Both outputs are checked before either is written; after that a call that delivers nothing
    // leaves a count of 0.
    if (objects == nullptr || returned == nullptr) return kEPointer;
    *returned = 0;
    if (count != 1) return kEInvalidArg;  // one at a time is all the program asks
    *objects = nullptr;
    ::IWbemClassObject* raw = nullptr;
    ULONG got = 0;
    HRESULT result = native_->Next(timeout, 1, &raw, &got);
    // The end of the enumeration is a success code with no object, so the status is passed on as
    // it is. Callers must look at the count or the exact code, not just test for failure.
    if (FAILED(result) || got == 0 || raw == nullptr) return result;
    *objects = new (std::nothrow) ClassObjectAdapter(raw);
    if (*objects == nullptr) {
      raw->Release();
      return kEOutOfMemory;
    }
    *returned = 1;
    return result;
  }
};

class ServicesAdapter : public Adapter<WbemServices, ::IWbemServices> {
 public:
  using Adapter::Adapter;
  HResult ExecQuery(const char16_t* language, const char16_t* query, int32_t flags,
                    WbemContext* context, EnumWbemClassObject** result) override {
    if (result == nullptr) return kEPointer;
    *result = nullptr;
    ::IEnumWbemClassObject* raw = nullptr;
    // The context types are unrelated declarations, so the cast is meaningful only for the null
    // that the interface allows.
    HRESULT status = native_->ExecQuery(Bstr(language), Bstr(query), flags,
                                        reinterpret_cast<::IWbemContext*>(context), &raw);
    if (FAILED(status) || raw == nullptr) return status;
    *result = new (std::nothrow) EnumAdapter(raw);
    // The enumerator still belongs to this method when no adapter could be made, so it is released
    // here.
    if (*result == nullptr) {
      raw->Release();
      return kEOutOfMemory;
    }
    return status;
  }
};

class LocatorAdapter : public Adapter<WbemLocator, ::IWbemLocator> {
 public:
  using Adapter::Adapter;
  HResult ConnectServer(const char16_t* networkResource, const char16_t* user,
                        const char16_t* password, const char16_t* locale, int32_t securityFlags,
                        const char16_t* authority, WbemContext* context,
                        WbemServices** services) override {
    if (services == nullptr) return kEPointer;
    *services = nullptr;
    ::IWbemServices* raw = nullptr;
    // The strings are handed over as they are, null included. The connection that comes back is
    // what ExecQuery and AddObjectByPath work on.
    HRESULT result = native_->ConnectServer(Bstr(networkResource), Bstr(user), Bstr(password),
                                            Bstr(locale), securityFlags, Bstr(authority),
                                            reinterpret_cast<::IWbemContext*>(context), &raw);
    if (FAILED(result) || raw == nullptr) return result;
    *services = new (std::nothrow) ServicesAdapter(raw);
    if (*services == nullptr) {
      raw->Release();
      return kEOutOfMemory;
    }
    return result;
  }
};

class RefresherAdapter : public Adapter<WbemRefresher, ::IWbemRefresher> {
 public:
  using Adapter::Adapter;
  // Reaches objects added through a ConfigureRefresherAdapter when that adapter came from this
  // one's QueryInterface, as both then hold the same system refresher.
  HResult Refresh(int32_t flags) override { return native_->Refresh(flags); }
};

class ConfigureRefresherAdapter
    : public Adapter<WbemConfigureRefresher, ::IWbemConfigureRefresher> {
 public:
  using Adapter::Adapter;
  HResult AddObjectByPath(WbemServices* services, const char16_t* path, int32_t flags,
                          WbemContext* context, WbemClassObject** refreshable,
                          int32_t* id) override {
    if (refreshable == nullptr) return kEPointer;
    *refreshable = nullptr;
    // The downcast holds because a ServicesAdapter stores an IWbemServices and native() merely
    // returns it as its base. Null stays null.
    auto* nativeServices = static_cast<::IWbemServices*>(NativeOf(services));
    ::IWbemClassObject* raw = nullptr;
    // The object delivered is the one later refreshes update, so the caller keeps it and reads new
    // values from it without adding it again.
    HRESULT result = native_->AddObjectByPath(nativeServices, Wide(path), flags,
                                              reinterpret_cast<::IWbemContext*>(context), &raw,
                                              reinterpret_cast<long*>(id));
    if (FAILED(result) || raw == nullptr) return result;
    *refreshable = new (std::nothrow) ClassObjectAdapter(raw);
    if (*refreshable == nullptr) {
      raw->Release();
      return kEOutOfMemory;
    }
    return result;
  }
};

class ObjectAccessAdapter : public Adapter<WbemObjectAccess, ::IWbemObjectAccess> {
 public:
  using Adapter::Adapter;
  HResult GetPropertyHandle(const char16_t* name, int32_t* type, int32_t* handle) override {
    // The type code is written straight into the caller's integer, which the assertions on the CIM
    // constants make comparable. It tells whether ReadDWORD or ReadQWORD fits the handle.
    return native_->GetPropertyHandle(Wide(name), reinterpret_cast<CIMTYPE*>(type),
                                      reinterpret_cast<long*>(handle));
  }
  HResult ReadDWORD(int32_t handle, uint32_t* value) override {
    return native_->ReadDWORD(handle, reinterpret_cast<DWORD*>(value));
  }
  HResult ReadQWORD(int32_t handle, uint64_t* value) override {
    return native_->ReadQWORD(handle, reinterpret_cast<UINT64*>(value));
  }
};

// The adapter for an interface the system has just handed out, as the matching platform
// interface pointer; null when out of memory.
void* Wrap(InterfaceId id, ::IUnknown* raw) {
  // Takes over the reference on success; on null the caller still owns it. The downcasts rely on
  // the pointer having been requested with NativeInterface for the same id.
  switch (id) {
    // Converted to the exact interface before becoming void*, because an adapter has two bases and
    // the receiver turns the void* back into that interface pointer.
    case InterfaceId::Unknown:
      return static_cast<Unknown*>(new (std::nothrow) UnknownAdapter(raw));
    case InterfaceId::WbemLocator:
      return static_cast<WbemLocator*>(new (std::nothrow)
                                           LocatorAdapter(static_cast<::IWbemLocator*>(raw)));
    case InterfaceId::WbemServices:
      return static_cast<WbemServices*>(new (std::nothrow)
                                            ServicesAdapter(static_cast<::IWbemServices*>(raw)));
    case InterfaceId::WbemRefresher:
      return static_cast<WbemRefresher*>(new (std::nothrow)
                                             RefresherAdapter(static_cast<::IWbemRefresher*>(raw)));
    case InterfaceId::WbemConfigureRefresher:
      return static_cast<WbemConfigureRefresher*>(new (std::nothrow) ConfigureRefresherAdapter(
          static_cast<::IWbemConfigureRefresher*>(raw)));
    case InterfaceId::WbemClassObject:
      return static_cast<WbemClassObject*>(
          new (std::nothrow) ClassObjectAdapter(static_cast<::IWbemClassObject*>(raw)));
    case InterfaceId::WbemObjectAccess:
      return static_cast<WbemObjectAccess*>(
          new (std::nothrow) ObjectAccessAdapter(static_cast<::IWbemObjectAccess*>(raw)));
  }
  return nullptr;
}

}  // namespace

HResult CoInitializeEx(void* reserved, uint32_t coInit) {
  // The leading :: is essential: without it the name would find this function again and recurse.
  return ::CoInitializeEx(reserved, coInit);
}

void CoUninitialize() { ::CoUninitialize(); }

HResult CoCreateInstance(ClassId classId, Unknown* outer, uint32_t context, InterfaceId interfaceId,
                         void** object) {
  if (object == nullptr) return kEPointer;
  *object = nullptr;
  // Any id other than WbemLocator selects the refresher, so a further ClassId needs its own
  // branch.
  const CLSID& clsid = classId == ClassId::WbemLocator ? CLSID_WbemLocator : CLSID_WbemRefresher;
  ::IUnknown* raw = nullptr;
  HRESULT result = ::CoCreateInstance(clsid, NativeOf(outer), context, NativeInterface(interfaceId),
                                      reinterpret_cast<void**>(&raw));
  if (FAILED(result) || raw == nullptr) return result;
  *object = Wrap(interfaceId, raw);
  if (*object == nullptr) {
    raw->Release();
    return kEOutOfMemory;
  }
  return result;
}

HResult CoSetProxyBlanket(Unknown* proxy, uint32_t authnService, uint32_t authzService,
                          const char16_t* serverPrincipalName, uint32_t authnLevel,
                          uint32_t impersonationLevel, void* authInfo, uint32_t capabilities) {
  ::IUnknown* native = NativeOf(proxy);
  // Refuses null and objects that are not adapters before the system is called.
  if (native == nullptr) return kEInvalidArg;
  return ::CoSetProxyBlanket(native, authnService, authzService,
                             const_cast<OLECHAR*>(Wide(serverPrincipalName)), authnLevel,
                             impersonationLevel, authInfo, capabilities);
}

char16_t* SysAllocString(const char16_t* text) {
  // The result carries a hidden length in front of its text, so it must go back through
  // SysFreeString and not through delete or free.
  return reinterpret_cast<char16_t*>(::SysAllocString(Wide(text)));
}

void SysFreeString(char16_t* text) { ::SysFreeString(reinterpret_cast<BSTR>(text)); }

std::u16string AnsiToWide(std::string_view text) {
  // The system call rejects a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  // The first call only measures. The length is given explicitly, so the text needs no terminator
  // and none is counted: "abc" needs 3 units and yields a string of size 3.
  int needed = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  // A failed conversion gives an empty string, which callers cannot tell from empty input.
  if (needed <= 0) return {};
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, reinterpret_cast<wchar_t*>(wide.data()),
                        needed);
  return wide;
}

std::string WideToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  int length = static_cast<int>(text.size());
  // Measured in bytes, which can exceed the number of UTF-16 units on a multi-byte code page.
  // Characters the code page lacks are replaced without notice, so a round trip through AnsiToWide
  // may not restore the text.
  int needed = ::WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide, length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace kestrel::os

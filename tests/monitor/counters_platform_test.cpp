// The performance-counter facilities through the platform interface only: natively
// against the simulated machine, in the Windows builds against the real COM, WMI and PDH
// (under Wine: a locator that connects, no refresher class, no PhysicalDisk object).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/pdh.h"
#include "platform/wmi.h"

namespace kestrel::os {
namespace {

TEST(CountersPlatform, NoComObjectBeforeJoiningCom) {
  ComPtr<WbemLocator> locator;
  EXPECT_EQ(CoCreateInstance(ClassId::WbemLocator, nullptr, kClsctxInprocServer,
                             InterfaceId::WbemLocator, locator.OutVoid()),
            kCoENotInitialized);
  EXPECT_FALSE(locator);
}

TEST(CountersPlatform, StringsForComCalls) {
  EXPECT_EQ(AnsiToWide("0 C: D:"), u"0 C: D:");
  EXPECT_EQ(WideToAnsi(u"Win32_PerfRawData_PerfDisk_PhysicalDisk.Name=\"1 E:\""),
            "Win32_PerfRawData_PerfDisk_PhysicalDisk.Name=\"1 E:\"");
  EXPECT_EQ(AnsiToWide(""), u"");
  EXPECT_EQ(WideToAnsi(u""), "");

  char16_t* name = SysAllocString(u"\\\\.\\root\\cimv2");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"\\\\.\\root\\cimv2");
  SysFreeString(name);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(CountersPlatform, NamespaceConnectionAndRefresher) {
  ASSERT_TRUE(Succeeded(CoInitializeEx(nullptr, kCoinitMultithreaded)));
  {
    ComPtr<WbemLocator> locator;
    ASSERT_EQ(CoCreateInstance(ClassId::WbemLocator, nullptr, kClsctxInprocServer,
                               InterfaceId::WbemLocator, locator.OutVoid()),
              kSOk);
    ASSERT_TRUE(locator);
    char16_t* name = SysAllocString(u"\\\\.\\root\\cimv2");
    ComPtr<WbemServices> services;
    EXPECT_TRUE(Succeeded(locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr,
                                                 nullptr, services.Out())));
    SysFreeString(name);
    ASSERT_TRUE(services);

    // The security settings go on the connection and on its IUnknown.
    ComPtr<Unknown> unknown;
    ASSERT_EQ(services->QueryInterface(InterfaceId::Unknown, unknown.OutVoid()), kSOk);
    ASSERT_TRUE(unknown);
    for (Unknown* proxy : {static_cast<Unknown*>(services.get()), unknown.get()})
      EXPECT_TRUE(Succeeded(CoSetProxyBlanket(proxy, kRpcCAuthnWinnt, kRpcCAuthzNone, nullptr,
                                              kRpcCAuthnLevelDefault, kRpcCImpLevelImpersonate,
                                              nullptr, kEoacNone)));

    ComPtr<WbemRefresher> refresher;
    const HResult created = CoCreateInstance(ClassId::WbemRefresher, nullptr, kClsctxInprocServer,
                                             InterfaceId::WbemRefresher, refresher.OutVoid());
    if (created == kRegdbEClassNotReg) {
      EXPECT_FALSE(refresher);  // as under Wine
    } else {
      ASSERT_EQ(created, kSOk);
      ComPtr<WbemConfigureRefresher> configure;
      ASSERT_EQ(refresher->QueryInterface(InterfaceId::WbemConfigureRefresher, configure.OutVoid()),
                kSOk);
      // No disk has this instance name.
      ComPtr<WbemClassObject> object;
      int32_t id = 0;
      const HResult added = configure->AddObjectByPath(
          services.get(), u"Win32_PerfRawData_PerfDisk_PhysicalDisk.Name=\"97 made up by a test\"",
          0, nullptr, object.Out(), &id);
      EXPECT_TRUE(Failed(added) || !object);
    }
  }
  CoUninitialize();
}

TEST(CountersPlatform, PhysicalDiskInstancesAreSizedFirst) {
  uint32_t objects = 0;
  PdhEnumObjectsA(nullptr, nullptr, nullptr, &objects, kPerfDetailWizard, true);

  uint32_t counters = 0;
  uint32_t instances = 0;
  const PdhStatus sized = PdhEnumObjectItemsA(nullptr, nullptr, "PhysicalDisk", nullptr, &counters,
                                              nullptr, &instances, kPerfDetailWizard, 0);
  // Either the lengths needed, or no such object at all (as under Wine).
  if (sized == kPdhMoreData)
    EXPECT_GT(instances, 0u);
  else
    EXPECT_LT(sized, 0) << std::hex << sized;

  counters = instances = 0;
  const PdhStatus unknown =
      PdhEnumObjectItemsA(nullptr, nullptr, "Kestrel No Such Object", nullptr, &counters, nullptr,
                          &instances, kPerfDetailWizard, 0);
  EXPECT_LT(unknown, 0) << std::hex << unknown;
}

// PhysicalDisk's name in the system's language, by its index in the English list; where
// PDH cannot tell (as under Wine), a failure status and no name.
TEST(CountersPlatform, PhysicalDiskNameByIndex) {
  char name[kPdhMaxCounterName + 1] = {};
  uint32_t size = kPdhMaxCounterName;
  const PdhStatus status = PdhLookupPerfNameByIndexA(nullptr, 234, name, &size);
  if (status == kPdhSuccess) {
    EXPECT_GT(std::string(name).size(), 0u);
    EXPECT_LE(size, kPdhMaxCounterName);
  } else {
    EXPECT_LT(status, 0) << std::hex << status;
  }
  std::printf("PdhLookupPerfNameByIndexA(234): status 0x%08x, name \"%s\"\n",
              static_cast<unsigned>(status), status == kPdhSuccess ? name : "");
}

}  // namespace
}  // namespace kestrel::os

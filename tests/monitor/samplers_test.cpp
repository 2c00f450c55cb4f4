// The two samplers against the simulated counters: what they add to the refresher, what
// they read and compute, and what they report.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "monitor_fixture.h"
#include "platform/process.h"
#include "platform/wmi.h"
#include "watcher/idle_monitor.h"

namespace kestrel {
namespace {

// A COM session as the monitor opens one: apartment, namespace connection, refresher.
class ComSession {
 public:
  ComSession() {
    EXPECT_TRUE(os::Succeeded(os::CoInitializeEx(nullptr, os::kCoinitMultithreaded)));
    os::CoCreateInstance(os::ClassId::WbemLocator, nullptr, os::kClsctxInprocServer,
                         os::InterfaceId::WbemLocator, locator_.OutVoid());
    char16_t* name = os::SysAllocString(u"\\\\.\\root\\cimv2");
    locator_->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services_.Out());
    os::SysFreeString(name);
    os::CoCreateInstance(os::ClassId::WbemRefresher, nullptr, os::kClsctxInprocServer,
                         os::InterfaceId::WbemRefresher, refresher_.OutVoid());
    refresher_->QueryInterface(os::InterfaceId::WbemConfigureRefresher,
                               configureRefresher_.OutVoid());
  }
  ~ComSession() {
    configureRefresher_.Reset();
    refresher_.Reset();
    services_.Reset();
    locator_.Reset();
    os::CoUninitialize();
  }

  template <typename Sampler>
  std::unique_ptr<Sampler> Make(const std::string& instance) {
    return std::make_unique<Sampler>(refresher_.get(), services_.get(), configureRefresher_.get(),
                                     instance);
  }

 private:
  os::ComPtr<os::WbemLocator> locator_;
  os::ComPtr<os::WbemServices> services_;
  os::ComPtr<os::WbemRefresher> refresher_;
  os::ComPtr<os::WbemConfigureRefresher> configureRefresher_;
};

class SamplerTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    disk = disks().AddDisk("C");
    session = std::make_unique<ComSession>();
  }
  void TearDown() override {
    session.reset();
    MonitorTest::TearDown();
  }

  // Adds the sampler's object; the caller's reference is dropped at once, as the sampler
  // keeps its own.
  bool Add(FormattedIdleSampler& sampler) {
    os::WbemObjectAccess* access = sampler.AddToRefresher();
    if (access) access->Release();
    return access != nullptr;
  }

  // One second of simulated time of which the disk is busy for `busyMs`.
  void Second(uint64_t busyMs) {
    if (busyMs) disks().MarkBusy(disk, busyMs);
    os::Sleep(1000);
  }

  int disk = 0;
  std::unique_ptr<ComSession> session;
};

TEST_F(SamplerTest, FormattedSamplerReadsTheShareOfIdleTimeBetweenRefreshes) {
  auto sampler = session->Make<FormattedIdleSampler>("0 C:");
  ASSERT_TRUE(Add(*sampler));
  Second(0);
  EXPECT_EQ(sampler->Sample(), 100u);
  Second(0);
  EXPECT_EQ(sampler->Sample(), 100u);
  Second(500);
  EXPECT_EQ(sampler->Sample(), 50u);
  Second(1000);
  EXPECT_EQ(sampler->Sample(), 0u);
  // The second idle reading in a row and the wholly busy one say nothing.
  EXPECT_EQ(debugOutput(), "Disk 0 C: is 100 percent idle\nDisk 0 C: is 50 percent idle\n");
}

TEST_F(SamplerTest, RawSamplerComputesTheShareFromTheCountersGrowth) {
  auto sampler = session->Make<RawIdleSampler>("0 C:");
  ASSERT_TRUE(Add(*sampler));
  sampler->Sample();  // against zeroes: meaningless
  Second(250);
  EXPECT_EQ(sampler->Sample(), 75u);
  Second(0);
  EXPECT_EQ(sampler->Sample(), 100u);
  Second(1000);
  EXPECT_EQ(sampler->Sample(), 0u);
}

TEST_F(SamplerTest, RawSamplerMeasuresAcrossTheCountersWrap) {
  // 2^32 ticks of 100 ns: the readings wrap after 429496.7296 ms.
  os::Sleep(429000);
  auto sampler = session->Make<RawIdleSampler>("0 C:");
  ASSERT_TRUE(Add(*sampler));
  sampler->Sample();
  Second(400);
  EXPECT_EQ(sampler->Sample(), 60u);
}

// Either class may declare its counters as 64-bit properties (as later versions of Windows
// do), each class on its own: each counter is read with the read its reported type calls
// for, and the percentages come out as from 32-bit counters, also once the tick counts have
// outgrown 32 bits.
TEST_F(SamplerTest, CountersDeclaredAs64BitAreReadWhole) {
  for (const bool formattedWide : {false, true}) {
    for (const bool rawWide : {false, true}) {
      SCOPED_TRACE(std::string("formatted ") + (formattedWide ? "64" : "32") + ", raw " +
                   (rawWide ? "64" : "32"));
      disks().formattedCountersAre64Bit = formattedWide;
      disks().rawCountersAre64Bit = rawWide;
      disks().comCalls.clear();
      os::Sleep(500000);  // 5 * 10^9 more ticks of 100 ns
      auto formatted = session->Make<FormattedIdleSampler>("0 C:");
      auto raw = session->Make<RawIdleSampler>("0 C:");
      ASSERT_TRUE(Add(*formatted));
      ASSERT_TRUE(Add(*raw));
      formatted->Sample();
      raw->Sample();
      Second(250);
      EXPECT_EQ(formatted->Sample(), 75u);
      EXPECT_EQ(raw->Sample(), 75u);
      Second(1000);
      EXPECT_EQ(formatted->Sample(), 0u);
      EXPECT_EQ(raw->Sample(), 0u);
      // Three formatted reads, three raw samples of two reads each.
      const int wide = (formattedWide ? 3 : 0) + (rawWide ? 6 : 0);
      int qwords = 0, dwords = 0;
      for (const std::string& call : disks().comCalls) {
        if (call.rfind("ReadQWORD(", 0) == 0) ++qwords;
        if (call.rfind("ReadDWORD(", 0) == 0) ++dwords;
      }
      EXPECT_EQ(qwords, wide);
      EXPECT_EQ(dwords, 9 - wide);
    }
  }
}

TEST_F(SamplerTest, RawSamplerWithUnreadableIdleTimeCountsTheDiskIdle) {
  auto sampler = session->Make<RawIdleSampler>("0 C:");
  ASSERT_TRUE(Add(*sampler));
  disks().FailReads(sim::CounterClass::Raw, "PercentIdleTime");
  sampler->Sample();
  Second(1000);
  EXPECT_EQ(sampler->Sample(), 100u);
  EXPECT_EQ(debugOutput(), "");
}

TEST_F(SamplerTest, RawSamplerWhoseBaseDidNotAdvanceReportsNotIdle) {
  os::Sleep(1000);
  auto sampler = session->Make<RawIdleSampler>("0 C:");
  ASSERT_TRUE(Add(*sampler));
  EXPECT_EQ(sampler->Sample(), 100u);
  // The base read of the next sample fails: the base stays where it was, so no time has
  // been measured.
  disks().FailReads(sim::CounterClass::Raw, "PercentIdleTime_Base", 1);
  Second(0);
  EXPECT_EQ(sampler->Sample(), 0u);
  Second(0);
  sampler->Sample();
  // Two samples at the same moment: the base read works but has not moved.
  EXPECT_EQ(sampler->Sample(), 0u);
  EXPECT_FALSE(IsIdle(0));
  EXPECT_EQ(Count(debugOutput(), "percent idle"), 2) << debugOutput();
}

TEST_F(SamplerTest, FormattedSamplerWithUnreadableValueReturnsTheLastValue) {
  auto sampler = session->Make<FormattedIdleSampler>("0 C:");
  ASSERT_TRUE(Add(*sampler));
  disks().FailReads(sim::CounterClass::Formatted, "PercentIdleTime", 1);
  Second(0);
  EXPECT_EQ(sampler->Sample(), 0u);  // nothing read yet
  Second(0);
  EXPECT_EQ(sampler->Sample(), 100u);
  disks().FailReads(sim::CounterClass::Formatted, "PercentIdleTime", 1);
  Second(1000);
  EXPECT_EQ(sampler->Sample(), 100u);  // stale
  EXPECT_EQ(debugOutput(), "Disk 0 C: is 100 percent idle\n");
}

TEST_F(SamplerTest, EachSamplerAddsItsOwnClassWithTheNameUnchanged) {
  EXPECT_TRUE(Add(*session->Make<FormattedIdleSampler>("0 C:")));
  EXPECT_TRUE(Add(*session->Make<RawIdleSampler>("0 C:")));
  int added = 0;
  for (const std::string& call : disks().comCalls) {
    if (call.rfind("AddObjectByPath(", 0) != 0) continue;
    ++added;
    EXPECT_TRUE(
        call == "AddObjectByPath(Win32_PerfFormattedData_PerfDisk_PhysicalDisk.Name=\"0 C:\")" ||
        call == "AddObjectByPath(Win32_PerfRawData_PerfDisk_PhysicalDisk.Name=\"0 C:\")")
        << call;
  }
  EXPECT_EQ(added, 2);
}

TEST_F(SamplerTest, ObjectsThatCannotBeAddedAreReported) {
  struct Case {
    const char* why;
    bool formattedClass;
    std::string instance;
    bool deliversNothing;
    std::string debug;
    std::string out;
  };
  const Case cases[] = {
      {"class missing", false, "0 C:", false, "Could not add object. Error code: 0x80041010\n", ""},
      {"no such instance", true, "7 Q:", false, "Could not add object. Error code: 0x80041002\n",
       ""},
      {"no object delivered", true, "0 C:", true,
       "Did not retrieve the named object "
       "Win32_PerfFormattedData_PerfDisk_PhysicalDisk.Name=\"0 C:\". Error code: 0x0\n",
       "Did not retrieve the object\n"},
  };
  for (const Case& c : cases) {
    machine().debugOutput.clear();
    machine().standardOutput.clear();
    disks().formattedClassPresent = c.formattedClass;
    disks().addDeliversNoObject = c.deliversNothing;
    auto sampler = session->Make<FormattedIdleSampler>(c.instance);
    EXPECT_FALSE(Add(*sampler)) << c.why;
    EXPECT_EQ(debugOutput(), c.debug) << c.why;
    EXPECT_EQ(standardOutput(), c.out) << c.why;
  }
}

TEST_F(SamplerTest, RawSamplerWithoutBaseHandleSaysSoAndNeverClaimsIdle) {
  disks().baseHandleMissing = true;
  auto sampler = session->Make<RawIdleSampler>("0 C:");
  ASSERT_TRUE(Add(*sampler));
  EXPECT_EQ(debugOutput(), "Could not get percentIdleTime BASE - Error = 0x80041002\n");
  sampler->Sample();
  Second(0);
  EXPECT_EQ(sampler->Sample(), 0u);
}

TEST_F(SamplerTest, AnOverlongMessageIsCutToTheBuffer) {
  disks().addDeliversNoObject = true;
  auto sampler = session->Make<FormattedIdleSampler>("0 " + std::string(3000, 'X'));
  EXPECT_FALSE(Add(*sampler));
  ASSERT_EQ(debugOutput().size(), FormattedIdleSampler::kMessageBufferSize - 1);
  EXPECT_EQ(debugOutput().rfind("Did not retrieve the named object Win32_PerfFormattedData", 0),
            0u);
}

}  // namespace
}  // namespace kestrel

// The tray icon object on its own, inside a simulated process that carries the program's
// resources: the shell record it keeps and what it answers to the mouse.
#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/person.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {
namespace {

struct WindowOf : ui::Window {
  explicit WindowOf(os::Hwnd window) { hwnd_ = window; }
};

// Runs `body` as a simulated process with the program's resources and waits for it.
template <typename Body>
void InProcess(Body body) {
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle process = sim::StartProcess(
      [&](os::Handle instance, const char*, int) {
        body(instance);
        return 0;
      },
      options);
  EXPECT_EQ(sim::WaitForExit(process), 0u);
  os::CloseHandle(process);
}

TEST(TrayIconTest, KeepsTheShellRecordAndAnswersOnlyItsOwnMouseMessages) {
  sim::Machine::Reset(1);
  InProcess([](os::Handle instance) {
    auto owned = std::make_unique<ui::CTrayIcon>(instance, IDI_KESTREL_NO_DRIVE);
    ui::CTrayIcon& icon = *owned;
    EXPECT_STREQ(icon.RuntimeClassName(), "CTrayIcon");
    EXPECT_EQ(icon.record().cbSize, sizeof(os::NotifyIconDataA));
    EXPECT_EQ(icon.record().uID, 104u);
    EXPECT_STREQ(icon.record().szTip, "");  // there is no string 104

    // Nothing shown: removing makes no shell call and succeeds.
    EXPECT_TRUE(icon.SetIconFromResource(0));
    EXPECT_TRUE(sim::TrayIcons().empty());

    // Shown with the callback of its window.
    const os::Hwnd dialog = os::CreateDialogParamA(
        instance, os::MakeIntResourceA(IDD_ABOUTBOX), nullptr,
        [](os::Hwnd, uint32_t, os::WParam, os::LParam) KESTREL_WINAPI -> intptr_t { return 0; }, 0);
    ASSERT_NE(dialog, nullptr);
    WindowOf window(dialog);
    icon.SetCallbackWindow(&window, os::kWmUser);
    EXPECT_TRUE(icon.SetIconFromResource(IDI_KESTREL));
    auto shown = sim::TrayIcons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].iconResource, IDI_KESTREL);
    EXPECT_EQ(shown[0].tip, "Kestrel - On the Fly Defragger");
    EXPECT_EQ(shown[0].callbackMessage, os::kWmUser);
    EXPECT_EQ(shown[0].hwnd, dialog);

    // A tip is cut to 63 characters.
    const std::string longTip(80, 't');
    EXPECT_TRUE(icon.SetIconHandle(icon.record().hIcon, longTip.c_str()));
    shown = sim::TrayIcons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].tip, std::string(63, 't'));

    // Only right-button releases and left double clicks on its own id are handled.
    EXPECT_EQ(icon.OnTrayMessage(103, os::kWmRButtonUp), 0);
    EXPECT_EQ(icon.OnTrayMessage(104, os::kWmLButtonUp), 0);
    EXPECT_EQ(icon.OnTrayMessage(104, os::kWmRButtonDown), 0);
    EXPECT_FALSE(sim::OpenMenu().has_value());

    // Removed, and the next picture is added afresh.
    EXPECT_TRUE(icon.SetIconFromResource(0));
    EXPECT_TRUE(sim::TrayIcons().empty());
    EXPECT_EQ(icon.record().hIcon, nullptr);
    EXPECT_TRUE(icon.SetIconFromResource(IDI_KESTREL_NO_DRIVE));
    shown = sim::TrayIcons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].iconResource, IDI_KESTREL_NO_DRIVE);
    EXPECT_EQ(shown[0].tip, "");
    // Destroying the object while its icon is shown removes the icon.
    owned.reset();
    EXPECT_TRUE(sim::TrayIcons().empty());
    os::DestroyWindow(dialog);
  });
}

// Whether the menu call has returned, and the WM_NULLs the callback window saw since.
bool menuReturned = false;
int nullsAfterTheMenu = 0;

// After the menu the window gets a message of no meaning: Windows asks for one, or the menu
// opened the next time closes at once.
TEST(TrayIconTest, TheWindowGetsAMessageAfterTheMenuCloses) {
  sim::Machine::Reset(1);
  menuReturned = false;
  nullsAfterTheMenu = 0;
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle process = sim::StartProcess(
      [&](os::Handle instance, const char*, int) {
        const os::Hwnd dialog = os::CreateDialogParamA(
            instance, os::MakeIntResourceA(IDD_ABOUTBOX), nullptr,
            [](os::Hwnd, uint32_t message, os::WParam, os::LParam) KESTREL_WINAPI -> intptr_t {
              if (message == os::kWmNull && menuReturned) ++nullsAfterTheMenu;
              return 0;
            },
            0);
        if (!dialog) return 1;
        WindowOf window(dialog);
        ui::CTrayIcon icon(instance, IDI_KESTREL);
        icon.SetCallbackWindow(&window, os::kWmUser);
        icon.SetIconFromResource(IDI_KESTREL);
        const os::LResult handled = icon.OnTrayMessage(IDI_KESTREL, os::kWmRButtonUp);
        menuReturned = true;
        // What is queued for the window reaches it, whether or not the menu's own loop
        // dispatched posted messages while it was open.
        os::Msg msg;
        while (os::PeekMessageA(&msg, nullptr, 0, 0, os::kPmRemove)) os::DispatchMessageA(&msg);
        os::DestroyWindow(dialog);
        return handled == 1 ? 0 : 2;
      },
      options);
  for (int waited = 0; waited < 50 && !sim::OpenMenu().has_value(); ++waited) os::Sleep(100);
  ASSERT_TRUE(sim::OpenMenu().has_value());
  EXPECT_TRUE(sim::DismissMenu());
  EXPECT_EQ(sim::WaitForExit(process, 60000), 0u);
  os::CloseHandle(process);
  EXPECT_EQ(nullsAfterTheMenu, 1);
}

}  // namespace
}  // namespace kestrel::testing

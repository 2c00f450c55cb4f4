// The simulated desktop as a person meets it, simulated processes and the machine's
// registry: what only the simulation can show.
#include "platform/sim/desktop/person.h"

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/registry/registry.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "tests/desktop/desktop_support.h"
#include "tests/desktop/fixture_resources.h"

namespace kestrel {
namespace {

// A small program: the fixture dialog, a tray icon, a message loop until WM_QUIT, and a
// record of what reached it.
struct Program {
  // The window procedure and the tests share these statics, so a test reads directly what the
  // program noted. Later copies started in the same test append to the same log.
  static inline std::vector<std::string> log;
  static inline uint32_t taskbarCreated = 0;
  static inline os::Hwnd window = nullptr;

  static void Note(const std::string& s) { log.push_back(s); }

  // Returning 1 tells the dialog manager that the message was handled; returning 0 leaves it to
  // the default handling.
  static intptr_t KESTREL_WINAPI Proc(os::Hwnd dialog, uint32_t message, os::WParam wParam,
                                      os::LParam lParam) {
    switch (message) {
      case os::kWmInitDialog:
        return 1;
      case os::kWmCommand:
        // The low word is the control or menu id, the high word the notification code. A menu
        // choice has code 0, so choosing exit logs "command 302 0".
        Note("command " + std::to_string(os::LoWord(wParam)) + " " +
             std::to_string(os::HiWord(wParam)));
        // The 3 travels as the wParam of WM_QUIT to the end of Main and becomes the exit code the
        // tests expect.
        if (os::LoWord(wParam) == IDM_EXIT) os::PostQuitMessage(3);
        if (os::LoWord(wParam) == IDC_PUSH) {
          // The call returns only once the box is answered, so the "answer" line cannot appear in
          // the log before that.
          int answer = os::MessageBoxA(dialog, "Sure?", "Question", os::kMbYesNo);
          Note("answer " + std::to_string(answer));
        }
        return 1;
      case os::kWmClose:
        Note("close");
        // Hiding instead of destroying keeps the window alive, so a double click on the tray icon
        // can show it again.
        os::ShowWindow(dialog, os::kSwHide);
        return 1;
      case os::kWmHelp:
        Note("help");
        return 1;
      case os::kWmUser:
        // The tray icon's callback message carries the mouse message in lParam.
        Note("tray " + std::to_string(lParam));
        if (lParam == os::kWmLButtonDblClk) os::ShowWindow(dialog, os::kSwShow);
        if (lParam == os::kWmRButtonUp) {
          os::Hmenu menu = os::LoadMenuA(nullptr, os::MakeIntResourceA(IDM_FIXTURE));
          os::Point at;
          os::GetCursorPos(&at);
          // Windows needs the owner in the foreground before a tray menu opens; otherwise a click
          // elsewhere would not close the menu.
          os::SetForegroundWindow(dialog);
          // The loaded menu is a bar, so the popup is its first submenu. With flags 0 the choice
          // arrives as a WM_COMMAND to the dialog, not as the return value. Destroying the bar
          // afterwards also destroys the popup.
          os::TrackPopupMenu(os::GetSubMenu(menu, 0), 0, at.x, at.y, 0, dialog, nullptr);
          os::DestroyMenu(menu);
        }
        return 1;
      case os::kWmDeviceChange: {
        auto* v = reinterpret_cast<const os::DevBroadcastVolume*>(lParam);
        // Bit 0 of the unit mask is drive A, so F is bit 5 and logs as 32.
        Note("device " + std::to_string(wParam) + " " + std::to_string(v->dbcv_unitmask));
        return 1;
      }
      case os::kWmQueryEndSession:
        Note("query end");
        // A dialog procedure's return value only says that the message was handled. The actual
        // answer goes through this slot, and 1 agrees to the session ending.
        os::SetWindowLongPtrA(dialog, os::kDwlpMsgResult, 1);
        return 1;
      case os::kWmEndSession:
        Note("end " + std::to_string(wParam));
        return 1;
      default:
        // The number of a registered message is known only at run time, so it cannot be a case
        // label. The test against 0 keeps message 0 from matching before Main has registered it.
        if (message == taskbarCreated && message != 0) {
          Note("taskbar created");
          return 1;
        }
        return 0;
    }
  }

  static int Main(os::Handle instance, const char*, int) {
    // The event is created manual-reset and signalled, so the first copy passes the wait and then
    // resets it. A later copy opens the existing event, whose state its own arguments do not
    // change, and times out. The handle is left open on purpose of the check: the name lives as
    // long as some handle to it does.
    os::Handle guard = os::CreateEventA(true, true, "KestrelGuard");
    if (os::WaitForSingleObject(guard, 1) == os::kWaitTimeout) {
      os::MessageBoxA(nullptr, "Already", "Running", os::kMbOk);
      os::Exit(0);
    }
    os::ResetEvent(guard);
    taskbarCreated = os::RegisterWindowMessageA("TaskbarCreated");
    // The dialog is modeless, so this returns at once and the loop below has to serve it.
    window = os::CreateDialogParamA(instance, os::MakeIntResourceA(IDD_FIXTURE), nullptr, &Proc, 0);
    os::NotifyIconDataA tray;
    tray.hWnd = window;
    tray.uID = 1;
    // The flags name the fields that the shell is to read: callback message, icon and tip. The
    // window and uID together identify the icon, which is why the same structure serves to delete
    // it later.
    tray.uFlags = os::kNifMessage | os::kNifIcon | os::kNifTip;
    tray.uCallbackMessage = os::kWmUser;
    tray.hIcon = os::LoadIconA(instance, os::MakeIntResourceA(IDI_FIXTURE));
    // The text has 11 characters and copy adds no terminator, so the byte after them must already
    // be zero.
    std::string("Fixture tip").copy(tray.szTip, 11);
    os::Shell_NotifyIconA(os::kNimAdd, &tray);
    os::Hkey key;
    os::RegCreateKeyA(os::HkeyCurrentUser(), "Software\\Fixture", &key);
    uint32_t runs = 0, size = 4;
    // On a first run the value is missing and runs keeps its 0, so 1 is stored; the next run reads
    // 1 and stores 2.
    os::RegQueryValueExA(key, "Runs", nullptr, nullptr, reinterpret_cast<uint8_t*>(&runs), &size);
    ++runs;
    os::RegSetValueExA(key, "Runs", 0, os::kRegDword, reinterpret_cast<const uint8_t*>(&runs), 4);
    os::RegCloseKey(key);
    os::Msg msg;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error, and both end the loop. IsDialogMessageA
    // comes first because it turns Enter and Escape into commands; what it has handled must not be
    // dispatched again.
    while (os::GetMessageA(&msg, nullptr, 0, 0) > 0)
      if (!os::IsDialogMessageA(window, &msg)) {
        os::TranslateMessage(&msg);
        os::DispatchMessageA(&msg);
      }
    os::Shell_NotifyIconA(os::kNimDelete, &tray);
    return static_cast<int>(msg.wParam);
  }
};

// Gives each test a new machine on which one copy of Program has already reached the tray, and
// ends that copy afterwards if the test has not.
class Person : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::FreshDesktop();
    // The log is static and would otherwise still hold the previous test's lines.
    Program::log.clear();
    sim::ProgramOptions options;
    options.resources = sim::CompiledResources();
    process_ = sim::StartProcess(&Program::Main, options);
    // Gives the program time to add its icon. If the check below fails, the test body is skipped,
    // but TearDown still runs.
    os::Sleep(100);
    ASSERT_EQ(sim::TrayIcons().size(), 1u);
  }
  void TearDown() override {
    // A test may have ended the program itself, and then there is no window left to post to.
    // Otherwise the program leaves by the same command as its menu's exit item.
    if (!sim::StateOf(process_).ended) {
      os::PostMessageA(Program::window, os::kWmCommand, IDM_EXIT, 0);
      sim::WaitForExit(process_);
    }
    os::CloseHandle(process_);
  }
  // Finds a whole line anywhere in the log, regardless of order or repetition. A test that looks
  // for a second occurrence has to clear the log first.
  bool Logged(const std::string& line) {
    return std::find(Program::log.begin(), Program::log.end(), line) != Program::log.end();
  }
  os::Handle process_ = nullptr;
};

TEST_F(Person, TheTrayIconOpensTheHiddenWindowAndItsMenuEndsTheProgram) {
  auto icons = sim::TrayIcons();
  EXPECT_EQ(icons[0].iconResource, IDI_FIXTURE);
  EXPECT_EQ(icons[0].tip, "Fixture tip");
  // Without the second argument the search passes over hidden windows; with true it finds them
  // too.
  EXPECT_EQ(sim::FindDialog(IDD_FIXTURE), nullptr) << "made hidden";
  ASSERT_NE(sim::FindDialog(IDD_FIXTURE, true), nullptr);

  sim::DoubleClickTrayIcon();
  os::Sleep(100);
  EXPECT_TRUE(Logged("tray " + std::to_string(os::kWmLButtonDblClk)));
  os::Hwnd shown = sim::FindDialog(IDD_FIXTURE);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(sim::ViewOf(shown).caption, "Fixture");
  EXPECT_EQ(sim::ControlText(shown, IDC_LABEL), "Label text");

  sim::RightClickTrayIcon();
  os::Sleep(100);
  auto menu = sim::OpenMenu();
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ((*menu)[0].text, "&Show");
  EXPECT_TRUE((*menu)[1].separator);
  EXPECT_TRUE(sim::ChooseMenuItem("E&xit"));
  // 3 is the value Proc gave to PostQuitMessage, so the program left through its message loop.
  EXPECT_EQ(sim::WaitForExit(process_, 1000), 3u);
  EXPECT_TRUE(Logged("command " + std::to_string(IDM_EXIT) + " 0"));
  EXPECT_TRUE(sim::TrayIcons().empty());
  EXPECT_TRUE(sim::TopLevelWindows(true).empty()) << "its windows went with it";
}

// As Windows' menu loop does, an open menu keeps the program's posted messages flowing:
// a program's reports (a rescan's results, say) do not wait until the person closes it.
TEST_F(Person, AnOpenMenuDispatchesWhatIsPostedToTheProgram) {
  sim::RightClickTrayIcon();
  os::Sleep(100);
  ASSERT_TRUE(sim::OpenMenu().has_value());
  // Proc has no branch for this id and merely logs it. Main's loop is held up inside
  // TrackPopupMenu at this point, so the line can only come from the menu's own loop.
  constexpr int kReport = 4242;
  os::PostMessageA(Program::window, os::kWmCommand, kReport, 0);
  os::Sleep(100);
  EXPECT_TRUE(sim::OpenMenu().has_value());
  EXPECT_TRUE(Logged("command " + std::to_string(kReport) + " 0"));
  EXPECT_TRUE(sim::DismissMenu());
}

TEST_F(Person, ClicksKeysAndTheCloseBoxReachTheProgramAsWindowsWouldSendThem) {
  sim::DoubleClickTrayIcon();
  os::Sleep(100);
  os::Hwnd dialog = sim::FindDialog(IDD_FIXTURE);
  ASSERT_NE(dialog, nullptr);

  sim::Click(dialog, IDC_CHECK);
  // The field turns what is typed into capitals, so "c:\tmp" reads back as "C:\TMP".
  sim::TypeInto(dialog, IDC_FIELD, "c:\\tmp");
  os::Sleep(100);
  EXPECT_TRUE(sim::IsChecked(dialog, IDC_CHECK));
  EXPECT_EQ(sim::ControlText(dialog, IDC_FIELD), "C:\\TMP");
  // Replacing the text: what was there goes, whatever the person typed before.
  sim::ReplaceText(dialog, IDC_FIELD, "d:\\x");
  os::Sleep(100);
  EXPECT_EQ(sim::ControlText(dialog, IDC_FIELD), "D:\\X");
  sim::TypeInto(dialog, IDC_FIELD, "y");
  sim::ReplaceText(dialog, IDC_FIELD, "");
  os::Sleep(100);
  EXPECT_EQ(sim::ControlText(dialog, IDC_FIELD), "");
  // Enter and Escape arrive as the commands IDOK (1) and IDCANCEL (2) by way of IsDialogMessageA,
  // F1 as WM_HELP.
  sim::PressEnter();
  sim::PressEscape();
  sim::PressF1();
  os::Sleep(100);
  EXPECT_TRUE(Logged("command 1 0"));
  EXPECT_TRUE(Logged("command 2 0"));
  EXPECT_TRUE(Logged("help"));

  sim::ClickCloseBox(dialog);
  os::Sleep(100);
  EXPECT_TRUE(Logged("close"));
  EXPECT_EQ(sim::FindDialog(IDD_FIXTURE), nullptr);
  sim::DoubleClickTrayIcon();
  os::Sleep(100);
  // The close box has already logged "close", which would satisfy the check below without Alt+F4
  // doing anything.
  Program::log.clear();
  sim::PressAltF4();
  os::Sleep(100);
  EXPECT_TRUE(Logged("close"));
}

TEST_F(Person, AMessageBoxBlocksTheProgramUntilAnswered) {
  sim::DoubleClickTrayIcon();
  os::Sleep(100);
  os::Hwnd dialog = sim::FindDialog(IDD_FIXTURE);
  sim::Click(dialog, IDC_PUSH);
  // A full second passes to show that the box waits for an answer. "answer 7" is kIdNo, logged
  // only after MessageBoxA returns.
  os::Sleep(1000);
  auto box = sim::OpenMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->caption, "Question");
  EXPECT_EQ(box->text, "Sure?");
  EXPECT_FALSE(sim::ViewOf(dialog).enabled) << "its owner is disabled";
  EXPECT_FALSE(Logged("answer 7"));
  EXPECT_TRUE(sim::AnswerMessageBox(os::kIdNo));
  os::Sleep(100);
  EXPECT_TRUE(Logged("answer 7"));
  EXPECT_FALSE(sim::OpenMessageBox().has_value());
  EXPECT_TRUE(sim::ViewOf(dialog).enabled);
}

TEST_F(Person, DrivesTheShellAndTheSessionEndBroadcastToTopLevelWindows) {
  // The log is checked without a sleep after the drive calls, so the broadcasts must have reached
  // Proc by the time those calls return.
  sim::PlugDrive({.letter = 'F', .totalClusters = 1 << 10});
  EXPECT_EQ(os::GetDriveTypeA("F:\\"), os::kDriveRemovable);
  sim::UnplugDrive('F');
  EXPECT_EQ(os::GetDriveTypeA("F:\\"), os::kDriveNoRootDir);
  EXPECT_TRUE(Logged("device " + std::to_string(os::kDbtDeviceArrival) + " 32"));
  EXPECT_TRUE(Logged("device " + std::to_string(os::kDbtDeviceRemoveComplete) + " 32"));

  // A restarted shell begins with an empty tray. The program only notes the broadcast and does not
  // add its icon again.
  sim::RestartShell();
  EXPECT_TRUE(sim::TrayIcons().empty());
  os::Sleep(100);
  EXPECT_TRUE(Logged("taskbar created"));

  // True means that Proc agreed to the query. This step comes last because it ends the program the
  // other steps need.
  EXPECT_TRUE(sim::EndSession());
  EXPECT_TRUE(Logged("query end"));
  EXPECT_TRUE(Logged("end 1"));
  // The system ends the program as soon as its WM_ENDSESSION returns; its thread leaves.
  EXPECT_TRUE(sim::StateOf(process_).ended);
  EXPECT_TRUE(sim::TopLevelWindows(true).empty());
  // The process counts as ended before its thread has unwound, so the thread gets a moment to
  // leave.
  os::Sleep(10);
  EXPECT_EQ(sim::StateOf(process_).liveThreads, 0u);
}

TEST_F(Person, ASecondCopyMeetsTheFirstOnesEventAndTheRegistryOutlivesBoth) {
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  os::Handle second = sim::StartProcess(&Program::Main, options);
  os::Sleep(100);
  auto box = sim::OpenMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->caption, "Running");
  sim::AnswerMessageBox(os::kIdOk);
  // 0 comes from the early Exit in Main; a copy that ran its loop would give 3.
  EXPECT_EQ(sim::WaitForExit(second, 1000), 0u);
  EXPECT_EQ(sim::StateOf(second).openHandles, 0u);
  os::CloseHandle(second);
  EXPECT_FALSE(sim::StateOf(process_).ended) << "the first copy runs on";

  sim::RightClickTrayIcon();
  os::Sleep(100);
  sim::ChooseMenuItem(IDM_EXIT);
  sim::WaitForExit(process_);
  EXPECT_EQ(sim::StateOf(process_).openHandles, 0u) << "the guard event closed with its process";
  // The names are written here in another case than Main uses, since registry lookups ignore case.
  // The count is 1 because the second copy left before it reached the registry.
  EXPECT_EQ(sim::registry::Read("Software\\FIXTURE", "runs")->Number(), 1u);

  // The event went with the last handle: a new copy starts and counts a second run.
  os::Handle third = sim::StartProcess(&Program::Main, options);
  os::Sleep(100);
  EXPECT_FALSE(sim::OpenMessageBox().has_value());
  EXPECT_EQ(sim::registry::Read("Software\\Fixture", "Runs")->Number(), 2u);
  sim::RightClickTrayIcon();
  os::Sleep(100);
  sim::ChooseMenuItem(IDM_EXIT);
  EXPECT_EQ(sim::WaitForExit(third), 3u);
  os::CloseHandle(third);
}

// Leaves its event handle open, so that only the end of the process can close it. ExitProcess does
// not return, hence no return value.
unsigned KESTREL_WINAPI EndTheProcess(void*) {
  os::CreateEventA(true, false, "HeldByTheProcess");
  os::ExitProcess(9);
}

TEST(SimulatedProcess, ExitOnAnyOfItsThreadsEndsThatProcessAndClosesItsHandles) {
  test_support::FreshDesktop();
  os::Handle process = sim::StartProcess([](os::Handle, const char*, int) {
    os::SetPriorityClass(os::GetCurrentProcess(), os::kIdlePriorityClass);
    os::Handle worker = os::BeginThreadEx(&EndTheProcess, nullptr);
    // The first thread is still waiting here when the worker exits the process. Had only the
    // worker ended, the wait would finish and the exit code would be 1 instead of 9.
    os::WaitForSingleObject(worker, os::kInfinite);
    return 1;
  });
  EXPECT_EQ(sim::WaitForExit(process), 9u);
  sim::ProcessState state = sim::StateOf(process);
  EXPECT_EQ(state.priorityClass, os::kIdlePriorityClass);
  EXPECT_EQ(state.openHandles, 0u);
  os::Sleep(10);
  EXPECT_EQ(sim::StateOf(process).liveThreads, 0u);
  // The named event died with the last handle to it.
  os::Handle again = os::CreateEventA(true, false, "HeldByTheProcess");
  // CreateEventA succeeds for an existing name too and reports that only through the last error,
  // which has to be read before another call can change it.
  EXPECT_NE(os::GetLastError(), os::kErrorAlreadyExists);
  os::CloseHandle(again);
  uint32_t code = 0;
  EXPECT_TRUE(os::GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(os::GetPriorityClass(os::GetCurrentProcess()), os::kNormalPriorityClass)
      << "the test's own process is another";
  os::CloseHandle(process);
}

TEST(SimulatedProcess, EndedByTheSystemItGoesAtOnceAndItsThreadLeavesAtItsNextMessageCall) {
  test_support::FreshDesktop();
  // A local class and a lambda without captures can use a static but not an ordinary local. The
  // separate assignment resets it when the test is repeated in one run, as the initializer runs
  // only once.
  static bool unwound = false;
  unwound = false;
  struct Unwinds {
    ~Unwinds() { unwound = true; }
  };
  os::Handle process = sim::StartProcess([](os::Handle, const char*, int) {
    // Its destructor runs only if the thread's stack is really unwound, which is how the test sees
    // the thread leave.
    Unwinds guard;
    os::CreateEventA(true, false, "HeldByTheProcess");
    for (;;) {  // a polling loop, as a program without GetMessage has
      os::Msg msg;
      while (os::PeekMessageA(&msg, nullptr, 0, 0, os::kPmRemove)) os::DispatchMessageA(&msg);
      os::Sleep(100);
    }
    return 1;
  });
  // The loop polls at about 0, 100 and 200 ms, so at 250 it is asleep until about 300. The process
  // is thus ended mid-sleep, and the later 100 ms wait reaches past the next poll.
  os::Sleep(250);
  sim::TerminateProcess(process, 7);
  // At once: ended, signalled, its handles closed, before its thread runs again.
  EXPECT_TRUE(sim::StateOf(process).ended);
  EXPECT_EQ(sim::StateOf(process).openHandles, 0u);
  // A timeout of 0 only looks at the state, so the process handle must already be signalled.
  EXPECT_EQ(os::WaitForSingleObject(process, 0), os::kWaitObject0);
  EXPECT_FALSE(unwound);
  os::Sleep(100);
  EXPECT_TRUE(unwound) << "the thread left at its next PeekMessage";
  EXPECT_EQ(sim::StateOf(process).liveThreads, 0u);
  EXPECT_EQ(sim::WaitForExit(process, 0), 7u);
  os::CloseHandle(process);
}

TEST(SimulatedProcess, EndedByTheSystemWhileAsleepInGetMessageItsThreadWakesAndLeaves) {
  test_support::FreshDesktop();
  static bool unwound = false;
  unwound = false;
  struct Unwinds {
    ~Unwinds() { unwound = true; }
  };
  os::Handle process = sim::StartProcess([](os::Handle, const char*, int) {
    Unwinds guard;
    os::Msg msg;
    while (os::GetMessageA(&msg, nullptr, 0, 0) > 0) os::DispatchMessageA(&msg);
    return 1;
  });
  // No message is ever posted to this thread, so it is blocked in GetMessageA with nothing else to
  // wake it but the termination.
  os::Sleep(250);
  sim::TerminateProcess(process, 7);
  os::Sleep(10);
  EXPECT_TRUE(unwound) << "the thread slept on in GetMessage";
  EXPECT_EQ(sim::StateOf(process).liveThreads, 0u);
  os::CloseHandle(process);
}

TEST(SimulatedRegistry, WindowsSemanticsAndTheTestsHooks) {
  test_support::FreshDesktop();
  sim::registry::PlantString("Software\\Kestrel\\Settings", "Name", "value");
  sim::registry::Plant("Software\\Kestrel\\Settings", "Odd", os::kRegBinary, {1, 2, 3});
  os::Hkey key = nullptr;
  // The path differs in case from the planted one and still has to open. Read access alone is what
  // makes the later write fail.
  ASSERT_EQ(os::RegOpenKeyExA(os::HkeyCurrentUser(), "software\\KESTREL\\settings", 0, os::kKeyRead,
                              &key),
            0);
  uint32_t type = 0, size = 0;
  // A null buffer asks for type and size only: five characters of "value" and the terminator make
  // 6.
  ASSERT_EQ(os::RegQueryValueExA(key, "NAME", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, os::kRegSz);
  EXPECT_EQ(size, 6u) << "stored with its terminator";
  uint8_t small[3];
  size = sizeof small;
  // Three bytes cannot hold the value, so the call fails and replaces the 3 in size with the 6
  // that are needed.
  EXPECT_EQ(os::RegQueryValueExA(key, "Name", nullptr, &type, small, &size), os::kErrorMoreData);
  EXPECT_EQ(size, 6u);
  // 2 is ERROR_FILE_NOT_FOUND; the 5 in the checks below is ERROR_ACCESS_DENIED.
  EXPECT_EQ(os::RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), 2);
  uint32_t one = 1;
  EXPECT_EQ(os::RegSetValueExA(key, "New", 0, os::kRegDword, reinterpret_cast<uint8_t*>(&one), 4),
            5)
      << "opened for reading only";
  EXPECT_EQ(os::RegDeleteKeyA(os::HkeyCurrentUser(), "Software\\Kestrel"), 5) << "it has a subkey";
  // The subkey can be deleted although key is still open on it. The handle then reports the
  // deletion on use, but must still be closed.
  EXPECT_EQ(os::RegDeleteKeyA(os::HkeyCurrentUser(), "Software\\Kestrel\\Settings"), 0);
  EXPECT_EQ(os::RegQueryValueExA(key, "Name", nullptr, &type, nullptr, &size),
            os::kErrorKeyDeleted);
  EXPECT_EQ(os::RegCloseKey(key), 0);
  EXPECT_FALSE(sim::registry::KeyExists("Software\\Kestrel\\Settings"));

  // Makes one call fail with error 5: the first create below gets it, and the same call repeated
  // succeeds.
  sim::registry::FailCalls("RegCreateKeyA", 5, 1);
  EXPECT_EQ(os::RegCreateKeyA(os::HkeyCurrentUser(), "Software\\Kestrel\\X", &key), 5);
  ASSERT_EQ(os::RegCreateKeyA(os::HkeyCurrentUser(), "Software\\Kestrel\\X", &key), 0);
  EXPECT_EQ(os::RegCreateKeyA(os::HkeyCurrentUser(), "\\Bad", &key), os::kErrorBadPathname);
  // Failed calls count as well: the forced failure, the success and the bad path.
  EXPECT_EQ(sim::registry::CallCounts()["RegCreateKeyA"], 3);
  os::RegCloseKey(key);
}

}  // namespace
}  // namespace kestrel

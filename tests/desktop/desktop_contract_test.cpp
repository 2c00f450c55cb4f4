// Behaviour of windows, messages, dialogs, controls, menus, resources and the notification
// area that the program relies on, written once: natively against the simulated desktop,
// in the Windows builds against the real calls (under Wine, on a virtual display).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/menus.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "tests/desktop/desktop_support.h"
#include "tests/desktop/fixture_resources.h"

namespace kestrel {
namespace {

struct Notification {
  int id;
  int code;
};

// What the fixture dialog's procedure received.
struct Seen {
  os::LParam initParam = 0;
  std::vector<Notification> commands;
};
Seen* seen = nullptr;

intptr_t KESTREL_WINAPI FixtureProc(os::Hwnd, uint32_t message, os::WParam wParam,
                                    os::LParam lParam) {
  if (message == os::kWmInitDialog) {
    if (seen) seen->initParam = lParam;
    return 1;
  }
  if (message == os::kWmCommand) {
    // Focus moving between controls is not what these tests look at.
    int id = os::LoWord(wParam), code = os::HiWord(wParam);
    bool focus =
        ((id == IDC_SORTED || id == IDC_UNSORTED) &&
         (code == os::kLbnSetFocus || code == os::kLbnKillFocus)) ||
        (id == IDC_FIELD && (code == 0x100 || code == 0x200));  // EN_SETFOCUS, EN_KILLFOCUS
    if (seen && !focus) seen->commands.push_back({id, code});
    return 1;
  }
  return 0;
}

class DesktopContract : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::FreshDesktop();
    seen = &seen_;
    dialog_ = os::CreateDialogParamA(test_support::FixtureInstance(),
                                     os::MakeIntResourceA(IDD_FIXTURE), nullptr, &FixtureProc, 77);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (dialog_) os::DestroyWindow(dialog_);
    Pump();
    seen = nullptr;
  }
  // Handles every message waiting for this thread.
  void Pump() {
    os::Msg msg;
    while (os::PeekMessageA(&msg, nullptr, 0, 0, os::kPmRemove)) {
      if (!dialog_ || !os::IsDialogMessageA(dialog_, &msg)) {
        os::TranslateMessage(&msg);
        os::DispatchMessageA(&msg);
      }
    }
  }
  os::LResult Item(int id, uint32_t message, os::WParam wParam = 0, os::LParam lParam = 0) {
    return os::SendDlgItemMessageA(dialog_, id, message, wParam, lParam);
  }
  os::LParam Text(const char* text) { return reinterpret_cast<os::LParam>(text); }
  std::vector<std::string> Entries(int id) {
    std::vector<std::string> out;
    auto n = Item(id, os::kLbGetCount);
    for (os::LResult i = 0; i < n; ++i) {
      char buffer[64] = {};
      EXPECT_EQ(Item(id, os::kLbGetText, static_cast<os::WParam>(i),
                     reinterpret_cast<os::LParam>(buffer)),
                Item(id, os::kLbGetTextLen, static_cast<os::WParam>(i)));
      out.push_back(buffer);
    }
    return out;
  }
  // A click of the mouse on entry `index` of a list box, as the list box receives it.
  void ClickEntry(int id, int index, bool twice) {
    os::Hwnd list = os::GetDlgItem(dialog_, id);
    auto height = static_cast<int>(os::SendMessageA(list, os::kLbGetItemHeight, 0, 0));
    os::LParam at = os::MakeLParam(4, static_cast<uint16_t>(index * height + height / 2));
    os::SendMessageA(list, os::kWmLButtonDown, 1, at);
    os::SendMessageA(list, os::kWmLButtonUp, 0, at);
    if (twice) {
      os::SendMessageA(list, os::kWmLButtonDblClk, 1, at);
      os::SendMessageA(list, os::kWmLButtonUp, 0, at);
    }
    Pump();
  }

  Seen seen_;
  os::Hwnd dialog_ = nullptr;
};

TEST_F(DesktopContract, ADialogComesFromItsTemplateHiddenWithItsControlsAndTexts) {
  EXPECT_EQ(seen_.initParam, 77);
  EXPECT_FALSE(os::IsWindowVisible(dialog_));
  char text[64];
  EXPECT_EQ(os::GetWindowTextA(dialog_, text, sizeof text), 7);
  EXPECT_STREQ(text, "Fixture");
  EXPECT_EQ(os::GetDlgItemTextA(dialog_, IDC_LABEL, text, sizeof text), 10u);
  EXPECT_STREQ(text, "Label text");
  for (int id : {IDC_SORTED, IDC_UNSORTED, IDC_PUSH, IDC_CHECK, IDC_FIELD, IDC_LABEL, os::kIdOk,
                 os::kIdCancel}) {
    os::Hwnd control = os::GetDlgItem(dialog_, id);
    ASSERT_NE(control, nullptr) << id;
    EXPECT_EQ(os::GetDlgCtrlID(control), id);
    EXPECT_EQ(os::GetParent(control), dialog_);
  }
  EXPECT_EQ(os::GetDlgItem(dialog_, 999), nullptr);
  // Truncated reads keep the terminator.
  char small[4];
  EXPECT_EQ(os::GetDlgItemTextA(dialog_, IDC_LABEL, small, sizeof small), 3u);
  EXPECT_STREQ(small, "Lab");

  EXPECT_FALSE(os::ShowWindow(dialog_, os::kSwShow));
  EXPECT_TRUE(os::IsWindowVisible(dialog_));
  EXPECT_TRUE(os::ShowWindow(dialog_, os::kSwHide));
  EXPECT_FALSE(os::IsWindowVisible(dialog_));
}

TEST_F(DesktopContract, ListBoxesInsertSortedOrAsAddedAndAnswerByIndex) {
  std::vector<os::LResult> sortedAt, plainAt;
  for (const char* name : {"delta", "Alpha", "charlie", "Bravo"}) {
    sortedAt.push_back(Item(IDC_SORTED, os::kLbAddString, 0, Text(name)));
    plainAt.push_back(Item(IDC_UNSORTED, os::kLbAddString, 0, Text(name)));
  }
  EXPECT_EQ(sortedAt, (std::vector<os::LResult>{0, 0, 1, 1}));
  EXPECT_EQ(plainAt, (std::vector<os::LResult>{0, 1, 2, 3}));
  EXPECT_EQ(Entries(IDC_SORTED), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
  EXPECT_EQ(Entries(IDC_UNSORTED),
            (std::vector<std::string>{"delta", "Alpha", "charlie", "Bravo"}));

  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbInsertString, 1, Text("first")), 1);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbFindStringExact, static_cast<os::WParam>(-1), Text("ALPHA")),
            2);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbFindString, static_cast<os::WParam>(-1), Text("ch")), 3);
  EXPECT_EQ(
      Item(IDC_UNSORTED, os::kLbFindStringExact, static_cast<os::WParam>(-1), Text("nothing")),
      os::kLbErr);

  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCurSel), os::kLbErr);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbSetCurSel, 2), 2);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCurSel), 2);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbSetCurSel, 9), os::kLbErr);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbDeleteString, 0), 4);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCurSel), 1) << "the selection follows its entry";
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbDeleteString, 7), os::kLbErr);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetTextLen, 7), os::kLbErr);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbSetCurSel, static_cast<os::WParam>(-1)), os::kLbErr);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCurSel), os::kLbErr);
  Item(IDC_UNSORTED, os::kLbResetContent);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCount), 0);
  Pump();
  EXPECT_TRUE(seen_.commands.empty()) << "the program's own changes notify nobody";
}

TEST_F(DesktopContract, AClickOnAListEntrySelectsItAndNotifiesTheDialog) {
  os::ShowWindow(dialog_, os::kSwShow);
  for (const char* name : {"C:\\", "D:\\", "E:\\"})
    Item(IDC_UNSORTED, os::kLbAddString, 0, Text(name));
  Pump();
  seen_.commands.clear();
  ClickEntry(IDC_UNSORTED, 1, false);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCurSel), 1);
  auto count = [&](int code) {
    int n = 0;
    for (const Notification& c : seen_.commands) n += c.id == IDC_UNSORTED && c.code == code;
    return n;
  };
  EXPECT_EQ(count(os::kLbnSelChange), 1);
  EXPECT_EQ(count(os::kLbnDblClk), 0);
  ClickEntry(IDC_UNSORTED, 2, true);
  EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCurSel), 2);
  EXPECT_EQ(count(os::kLbnDblClk), 1);
}

// Windows tells the dialog of every click on an entry and of every arrow key, also when
// the selection stays where it was (programs that act on the selected entry rely on it):
// the selection moves as the button goes down and is told when it comes up; the second
// press of a double click tells only of the double click.
TEST_F(DesktopContract, EveryClickOrArrowKeyOnAListNotifiesASelectionChange) {
  os::ShowWindow(dialog_, os::kSwShow);
  for (const char* name : {"C:\\", "D:\\", "E:\\"})
    Item(IDC_UNSORTED, os::kLbAddString, 0, Text(name));
  Item(IDC_UNSORTED, os::kLbSetCurSel, 1);
  Pump();
  const os::Hwnd list = os::GetDlgItem(dialog_, IDC_UNSORTED);
  const auto height = static_cast<int>(os::SendMessageA(list, os::kLbGetItemHeight, 0, 0));
  auto on = [&](int index) {
    return os::MakeLParam(4, static_cast<uint16_t>(index * height + height / 2));
  };
  struct Case {
    const char* what;
    uint32_t message;
    int index;  // the entry under the mouse, or the key
    int selected;
    std::vector<int> codes;
  };
  const int change = os::kLbnSelChange;
  const Case cases[] = {
      {"button down on the selected entry", os::kWmLButtonDown, 1, 1, {}},
      {"button up", os::kWmLButtonUp, 1, 1, {change}},
      {"button down on another entry", os::kWmLButtonDown, 2, 2, {}},
      {"button up", os::kWmLButtonUp, 2, 2, {change}},
      {"second press of a double click", os::kWmLButtonDblClk, 2, 2, {os::kLbnDblClk}},
      {"button up after it", os::kWmLButtonUp, 2, 2, {}},
      {"down arrow on the last entry", os::kWmKeyDown, os::kVkDown, 2, {change}},
      {"up arrow", os::kWmKeyDown, os::kVkUp, 1, {change}},
  };
  for (const Case& c : cases) {
    seen_.commands.clear();
    const bool key = c.message == os::kWmKeyDown;
    os::SendMessageA(list, c.message, key ? static_cast<os::WParam>(c.index) : 0,
                     key ? 0 : on(c.index));
    Pump();
    std::vector<int> codes;
    for (const Notification& n : seen_.commands)
      if (n.id == IDC_UNSORTED) codes.push_back(n.code);
    EXPECT_EQ(codes, c.codes) << c.what;
    EXPECT_EQ(Item(IDC_UNSORTED, os::kLbGetCurSel), c.selected) << c.what;
  }
}

TEST_F(DesktopContract, ButtonsNotifyWhenClickedAndAutomaticCheckBoxesToggle) {
  Item(IDC_CHECK, os::kBmSetCheck, os::kBstChecked);
  EXPECT_EQ(os::IsDlgButtonChecked(dialog_, IDC_CHECK), os::kBstChecked);
  os::CheckDlgButton(dialog_, IDC_CHECK, os::kBstUnchecked);
  EXPECT_EQ(os::IsDlgButtonChecked(dialog_, IDC_CHECK), os::kBstUnchecked);
  Pump();
  EXPECT_TRUE(seen_.commands.empty());

  Item(IDC_CHECK, os::kBmClick);
  Item(IDC_PUSH, os::kBmClick);
  Pump();
  EXPECT_EQ(os::IsDlgButtonChecked(dialog_, IDC_CHECK), os::kBstChecked);
  ASSERT_EQ(seen_.commands.size(), 2u);
  EXPECT_EQ(seen_.commands[0].id, IDC_CHECK);
  EXPECT_EQ(seen_.commands[0].code, os::kBnClicked);
  EXPECT_EQ(seen_.commands[1].id, IDC_PUSH);
}

TEST_F(DesktopContract, EditFieldsTakeTextAndTypedCharacters) {
  EXPECT_TRUE(os::SetDlgItemTextA(dialog_, IDC_FIELD, "ab"));
  char text[16];
  EXPECT_EQ(os::GetDlgItemTextA(dialog_, IDC_FIELD, text, sizeof text), 2u);
  EXPECT_STREQ(text, "AB") << "ES_UPPERCASE applies to text set by the program too";
  Item(IDC_FIELD, os::kEmSetSel, 2, 2);
  Item(IDC_FIELD, os::kWmChar, 'c', 1);
  os::GetDlgItemTextA(dialog_, IDC_FIELD, text, sizeof text);
  EXPECT_STREQ(text, "ABC") << "and to typed characters";
}

TEST_F(DesktopContract, EnterPressesTheDefaultButtonAndEscapeCancels) {
  os::ShowWindow(dialog_, os::kSwShow);
  os::SetFocus(os::GetDlgItem(dialog_, IDC_FIELD));
  Pump();
  seen_.commands.clear();
  for (uint32_t key : {os::kVkReturn, os::kVkEscape}) {
    os::Msg msg{};
    msg.hwnd = os::GetDlgItem(dialog_, IDC_FIELD);
    msg.message = os::kWmKeyDown;
    msg.wParam = key;
    msg.lParam = 1;
    EXPECT_TRUE(os::IsDialogMessageA(dialog_, &msg));
  }
  Pump();
  ASSERT_EQ(seen_.commands.size(), 2u);
  EXPECT_EQ(seen_.commands[0].id, os::kIdOk);
  EXPECT_EQ(seen_.commands[1].id, os::kIdCancel);
}

TEST_F(DesktopContract, PostedMessagesArriveInOrderAndPeekingLeavesThemQueued) {
  uint32_t mine = os::kWmApp + 5;
  ASSERT_TRUE(os::PostMessageA(dialog_, mine, 1, 10));
  ASSERT_TRUE(os::PostMessageA(dialog_, mine, 2, 20));
  os::Msg msg;
  ASSERT_TRUE(os::PeekMessageA(&msg, nullptr, mine, mine, os::kPmNoRemove));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(os::PeekMessageA(&msg, nullptr, mine, mine, os::kPmRemove));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(msg.hwnd, dialog_);
  ASSERT_EQ(os::GetMessageA(&msg, nullptr, mine, mine), 1);
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_EQ(msg.lParam, 20);
  EXPECT_FALSE(os::PeekMessageA(&msg, nullptr, mine, mine, os::kPmRemove));

  os::PostMessageA(dialog_, mine, 3, 0);
  os::PostQuitMessage(5);
  ASSERT_EQ(os::GetMessageA(&msg, nullptr, 0, 0) != 0, true);
  while (msg.message != mine) ASSERT_NE(os::GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 3u) << "posted messages come before WM_QUIT";
  int got;
  while ((got = os::GetMessageA(&msg, nullptr, 0, 0)) != 0) os::DispatchMessageA(&msg);
  EXPECT_EQ(msg.message, os::kWmQuit);
  EXPECT_EQ(msg.wParam, 5u);
}

// A wait for objects and input together: an object, a posted message or a timer that
// comes due ends it, and it takes nothing from the queue.
TEST_F(DesktopContract, AMessageWaitEndsForAnObjectAPostedMessageOrATimer) {
  os::Msg msg;
  while (os::PeekMessageA(&msg, nullptr, 0, 0, os::kPmRemove)) os::DispatchMessageA(&msg);
  const os::Handle event = os::CreateEventA(true, false, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(os::MsgWaitForMultipleObjects(1, &event, false, 50, os::kQsPostMessage),
            os::kWaitTimeout);
  os::SetEvent(event);
  EXPECT_EQ(os::MsgWaitForMultipleObjects(1, &event, false, 1000, os::kQsPostMessage),
            os::kWaitObject0);
  os::ResetEvent(event);

  const uint32_t mine = os::kWmApp + 6;
  ASSERT_TRUE(os::PostMessageA(dialog_, mine, 4, 0));
  EXPECT_EQ(os::MsgWaitForMultipleObjects(1, &event, false, 1000, os::kQsPostMessage),
            os::kWaitObject0 + 1);
  ASSERT_TRUE(os::PeekMessageA(&msg, nullptr, mine, mine, os::kPmRemove));
  EXPECT_EQ(msg.wParam, 4u);

  ASSERT_EQ(os::SetTimer(dialog_, 8, 50, nullptr), 8u);
  EXPECT_EQ(os::MsgWaitForMultipleObjects(0, nullptr, false, 5000, os::kQsTimer), os::kWaitObject0);
  EXPECT_TRUE(os::PeekMessageA(&msg, nullptr, os::kWmTimer, os::kWmTimer, os::kPmRemove));
  EXPECT_TRUE(os::KillTimer(dialog_, 8));
  os::CloseHandle(event);
}

// A modal dialog's loop ends on WM_QUIT and posts it again for the loop outside it.
os::Hwnd modalSeen = nullptr;
intptr_t KESTREL_WINAPI QuitAtOnce(os::Hwnd dialog, uint32_t message, os::WParam, os::LParam) {
  if (message != os::kWmInitDialog) return 0;
  modalSeen = dialog;
  os::PostQuitMessage(3);
  return 1;
}

TEST_F(DesktopContract, AModalDialogEndsOnQuitAndPostsItAgain) {
  modalSeen = nullptr;
  os::DialogBoxParamA(test_support::FixtureInstance(), os::MakeIntResourceA(IDD_FIXTURE), dialog_,
                      &QuitAtOnce, 0);
  ASSERT_NE(modalSeen, nullptr);
  EXPECT_FALSE(os::IsWindow(modalSeen));
  os::Msg msg;
  int got;
  while ((got = os::GetMessageA(&msg, nullptr, 0, 0)) != 0) os::DispatchMessageA(&msg);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(DesktopContract, RegisteredMessagesAreOneNumberPerNameAboveTheFixedOnes) {
  uint32_t a = os::RegisterWindowMessageA("TaskbarCreated");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(os::RegisterWindowMessageA("TASKBARCREATED"), a);
  EXPECT_NE(os::RegisterWindowMessageA("KestrelTestMessage"), a);
}

TEST_F(DesktopContract, ATimerFiresWhileTheQueueWaitsAndStopsWhenKilled) {
  ASSERT_EQ(os::SetTimer(dialog_, 7, 50, nullptr), 7u);
  os::Msg msg;
  uint32_t start = os::GetTickCount();
  while (true) {
    ASSERT_EQ(os::GetMessageA(&msg, nullptr, 0, 0), 1);
    if (msg.message == os::kWmTimer) break;
    os::DispatchMessageA(&msg);
  }
  EXPECT_EQ(msg.hwnd, dialog_);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_GE(os::GetTickCount() - start, 40u);
  EXPECT_TRUE(os::KillTimer(dialog_, 7));
  EXPECT_FALSE(os::KillTimer(dialog_, 7));
  os::Sleep(120);
  EXPECT_FALSE(os::PeekMessageA(&msg, nullptr, os::kWmTimer, os::kWmTimer, os::kPmRemove));
}

// A window on another thread, pumping its queue until told to stop.
struct OtherThread {
  os::Handle ready = os::CreateEventA(true, false, nullptr);
  os::Hwnd window = nullptr;
  static unsigned KESTREL_WINAPI Run(void* self) {
    auto* t = static_cast<OtherThread*>(self);
    t->window = os::CreateDialogParamA(test_support::FixtureInstance(),
                                       os::MakeIntResourceA(IDD_FIXTURE), nullptr, &Answer, 0);
    os::SetEvent(t->ready);
    os::Msg msg;
    while (os::GetMessageA(&msg, nullptr, 0, 0) > 0) os::DispatchMessageA(&msg);
    os::DestroyWindow(t->window);
    return 0;
  }
  static intptr_t KESTREL_WINAPI Answer(os::Hwnd dialog, uint32_t message, os::WParam wParam,
                                        os::LParam) {
    if (message == os::kWmApp + 1) {
      os::SetWindowLongPtrA(dialog, os::kDwlpMsgResult, static_cast<intptr_t>(wParam * 2));
      return 1;
    }
    if (message == os::kWmApp + 2) {
      os::PostQuitMessage(0);
      return 1;
    }
    return message == os::kWmInitDialog;
  }
};

TEST_F(DesktopContract, ASendToAnotherThreadsWindowWaitsForItsAnswer) {
  OtherThread other;
  os::Handle thread = os::BeginThreadEx(&OtherThread::Run, &other);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(os::WaitForSingleObject(other.ready, 10000), os::kWaitObject0);
  EXPECT_EQ(os::SendMessageA(other.window, os::kWmApp + 1, 21, 0), 42);
  os::SendMessageA(other.window, os::kWmApp + 2, 0, 0);
  EXPECT_EQ(os::WaitForSingleObject(thread, 10000), os::kWaitObject0);
  os::CloseHandle(thread);
  os::CloseHandle(other.ready);
}

TEST_F(DesktopContract, MenusStringsAndIconsComeFromTheResources) {
  os::Hmenu menu =
      os::LoadMenuA(test_support::FixtureInstance(), os::MakeIntResourceA(IDM_FIXTURE));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(os::GetMenuItemCount(menu), 2);
  EXPECT_EQ(os::GetMenuItemID(menu, 0), 0xFFFFFFFFu);
  EXPECT_EQ(os::GetMenuItemID(menu, 1), static_cast<uint32_t>(IDM_ABOUT));
  os::Hmenu popup = os::GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(os::GetMenuItemCount(popup), 3);
  EXPECT_EQ(os::GetMenuItemID(popup, 0), static_cast<uint32_t>(IDM_SHOW));
  EXPECT_EQ(os::GetMenuItemID(popup, 2), static_cast<uint32_t>(IDM_EXIT));
  char text[32];
  EXPECT_EQ(os::GetMenuStringA(popup, IDM_EXIT, text, sizeof text, os::kMfByCommand), 5);
  EXPECT_STREQ(text, "E&xit");
  EXPECT_TRUE(os::SetMenuDefaultItem(popup, 0, 1));
  EXPECT_TRUE(os::DestroyMenu(menu));

  char s[64];
  EXPECT_EQ(os::LoadStringA(test_support::FixtureInstance(), IDS_FIRST, s, sizeof s), 12);
  EXPECT_STREQ(s, "First string");
  EXPECT_EQ(os::LoadStringA(test_support::FixtureInstance(), IDS_SECOND, s, 7), 6);
  EXPECT_STREQ(s, "Second");
  EXPECT_EQ(os::LoadStringA(test_support::FixtureInstance(), 9999, s, sizeof s), 0);

  EXPECT_NE(os::LoadIconA(test_support::FixtureInstance(), os::MakeIntResourceA(IDI_FIXTURE)),
            nullptr);
  EXPECT_NE(os::LoadImageA(test_support::FixtureInstance(), os::MakeIntResourceA(IDI_FIXTURE),
                           os::kImageIcon, 16, 16, 0),
            nullptr);
  EXPECT_EQ(os::LoadIconA(test_support::FixtureInstance(), os::MakeIntResourceA(999)), nullptr);
}

TEST_F(DesktopContract, TheTrayTakesOneIconPerWindowAndIdUntilItIsDeleted) {
  os::NotifyIconDataA data;
  data.hWnd = dialog_;
  data.uID = 104;
  data.uFlags = os::kNifMessage | os::kNifIcon | os::kNifTip;
  data.uCallbackMessage = os::kWmUser;
  data.hIcon = os::LoadIconA(test_support::FixtureInstance(), os::MakeIntResourceA(IDI_FIXTURE));
  std::string tip = "Kestrel test";
  tip.copy(data.szTip, tip.size());
  EXPECT_TRUE(os::Shell_NotifyIconA(os::kNimAdd, &data));
  EXPECT_FALSE(os::Shell_NotifyIconA(os::kNimAdd, &data)) << "the icon is there already";
  data.uFlags = os::kNifTip;
  EXPECT_TRUE(os::Shell_NotifyIconA(os::kNimModify, &data));
  EXPECT_TRUE(os::Shell_NotifyIconA(os::kNimDelete, &data));
  EXPECT_FALSE(os::Shell_NotifyIconA(os::kNimDelete, &data));
  EXPECT_FALSE(os::Shell_NotifyIconA(os::kNimModify, &data));
}

TEST_F(DesktopContract, ProcessStateRoundTrips) {
  EXPECT_EQ(os::GetDriveTypeA("C:\\"), os::kDriveFixed);
  EXPECT_EQ(os::ChDrive(3), 0);
  EXPECT_EQ(os::GetDrive(), 3);
  uint32_t before = os::SetErrorMode(0);
  EXPECT_EQ(os::SetErrorMode(before | os::kSemFailCriticalErrors | os::kSemNoOpenFileErrorBox), 0u);
  EXPECT_EQ(os::SetErrorMode(before) & 0x8001u, 0x8001u);
  uint32_t priority = os::GetPriorityClass(os::GetCurrentProcess());
  EXPECT_NE(priority, 0u);
  EXPECT_TRUE(os::SetPriorityClass(os::GetCurrentProcess(), os::kIdlePriorityClass));
  EXPECT_EQ(os::GetPriorityClass(os::GetCurrentProcess()), os::kIdlePriorityClass);
  EXPECT_TRUE(os::SetPriorityClass(os::GetCurrentProcess(), priority));
  char path[260];
  uint32_t n = os::GetModuleFileNameA(nullptr, path, sizeof path);
  EXPECT_GT(n, 3u);
  EXPECT_EQ(path[1], ':');
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

TEST(RegistryContract, ValuesRoundTripWithWindowsSizingAndKeysWithSubkeysStay) {
  test_support::FreshDesktop();
  const char* root = "Software\\KestrelContractTest";
  os::Hkey key = nullptr, sub = nullptr;
  ASSERT_EQ(os::RegCreateKeyA(os::HkeyCurrentUser(), "Software\\KestrelContractTest\\Sub", &sub),
            0);
  ASSERT_EQ(os::RegCreateKeyA(os::HkeyCurrentUser(), root, &key), 0);
  const char text[] = "C:\\Temp";
  ASSERT_EQ(os::RegSetValueExA(key, "Text", 0, os::kRegSz, reinterpret_cast<const uint8_t*>(text),
                               sizeof text),
            0);
  uint32_t number = 1;
  ASSERT_EQ(os::RegSetValueExA(key, "Move", 0, os::kRegDword,
                               reinterpret_cast<const uint8_t*>(&number), 4),
            0);
  uint32_t type = 0, size = 0;
  ASSERT_EQ(os::RegQueryValueExA(key, "text", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, os::kRegSz);
  EXPECT_EQ(size, sizeof text);
  char small[4];
  size = sizeof small;
  EXPECT_EQ(
      os::RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<uint8_t*>(small), &size),
      os::kErrorMoreData);
  EXPECT_EQ(size, sizeof text);
  char back[32] = {};
  size = sizeof back;
  ASSERT_EQ(
      os::RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<uint8_t*>(back), &size),
      0);
  EXPECT_STREQ(back, text);
  uint32_t read = 0;
  size = 4;
  ASSERT_EQ(
      os::RegQueryValueExA(key, "MOVE", nullptr, &type, reinterpret_cast<uint8_t*>(&read), &size),
      0);
  EXPECT_EQ(type, os::kRegDword);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(os::RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size),
            static_cast<int32_t>(os::kErrorFileNotFound));

  os::Hkey opened = nullptr;
  EXPECT_EQ(os::RegOpenKeyExA(os::HkeyCurrentUser(), "Software\\KestrelContractTest\\Nothing", 0,
                              os::kKeyRead, &opened),
            static_cast<int32_t>(os::kErrorFileNotFound));
  EXPECT_EQ(os::RegDeleteKeyA(os::HkeyCurrentUser(), root),
            static_cast<int32_t>(os::kErrorAccessDenied))
      << "a key with subkeys stays";
  EXPECT_EQ(os::RegCloseKey(sub), 0);
  EXPECT_EQ(os::RegDeleteKeyA(key, "Sub"), 0);
  EXPECT_EQ(os::RegDeleteKeyA(key, "Sub"), static_cast<int32_t>(os::kErrorFileNotFound));
  EXPECT_EQ(os::RegCloseKey(key), 0);
  EXPECT_EQ(os::RegDeleteKeyA(os::HkeyCurrentUser(), root), 0);
  EXPECT_EQ(os::RegOpenKeyExA(os::HkeyCurrentUser(), root, 0, os::kKeyRead, &opened),
            static_cast<int32_t>(os::kErrorFileNotFound));
}

}  // namespace
}  // namespace kestrel

// The main window's construction, teardown, message table, initialisation, data
// exchange, timers, showing, hiding and ending, and painting.
#include "ui/main_dlg.h"

#include "platform/drives.h"
#include "platform/format.h"
#include "platform/menus.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "ui/about_dlg.h"
#include "ui/defrag_app.h"
#include "ui/uipi.h"

namespace kestrel::ui {

namespace {

// WM_SETICON's wParam.
constexpr os::WParam kIconSmall = 0;
constexpr os::WParam kIconBig = 1;

using Entry = MessageEntry<CMainDlg>;
using D = CMainDlg;

// Which message, command or notification reaches which handler.
const Entry kMessageTable[] = {
    OnMessage<D>(WM_TRAY_NOTIFY, &D::OnTrayNotify),
    OnMessage<D>(WM_REFRESH_STATS, &D::OnRefreshStats),
    OnMessage<D>(WM_REFRESH_FREE_SPACE, &D::OnRefreshFreeSpace),
    OnMessage<D>(WM_RESCAN_DRIVES, &D::OnRescanDrives),
    OnMessage<D>(WM_DRIVE_AVAILABLE, &D::OnDriveAvailable),
    OnMessage<D>(WM_DRIVE_UNAVAILABLE, &D::OnDriveUnavailable),
    OnMessage<D>(os::kWmTimer, &D::OnTimer),
    OnMessage<D>(os::kWmDeviceChange, &D::OnDeviceChange),
    OnMessage<D>(os::kWmClose, &D::OnClose),
    OnMessage<D>(os::kWmSysCommand, &D::OnSysCommand),
    OnMessage<D>(os::kWmPaint, &D::OnPaint),
    OnMessage<D>(os::kWmQueryDragIcon, &D::OnQueryDragIcon),
    OnMessage<D>(os::kWmQueryEndSession, &D::OnQueryEndSession),
    OnMessage<D>(os::kWmEndSession, &D::OnEndSession),
    OnRegistered<D>(&D::TaskbarCreatedMessage, &D::OnTaskbarCreated),
    OnRegistered<D>(&D::ShowWindowMessage, &D::OnShowWindowRequest),
    OnCommand<D>(ID_EXIT, &D::OnExitCommand),
    OnCommand<D>(ID_DISPLAY, &D::OnDisplayCommand),
    OnCommand<D>(ID_HELP, &D::OnHelpCommand),
    OnCommand<D>(IDC_ABOUT, &D::OnAboutButton),
    OnCommand<D>(IDC_RESCAN, &D::OnRescanButton),
    OnCommand<D>(IDC_ADD_DRIVE, &D::OnAddDrive),
    OnCommand<D>(IDC_REMOVE_DRIVE, &D::OnRemoveDrive),
    OnCommand<D>(IDC_ADD_EXCLUSION, &D::OnAddExclusion),
    OnCommand<D>(IDC_REMOVE_EXCLUSION, &D::OnRemoveExclusion),
    OnCommand<D>(IDC_DEFRAGMENT_ONLY, &D::OnDefragmentOnly),
    OnNotify<D>(IDC_AVAILABLE_DRIVES, os::kLbnDblClk, &D::OnAddDrive),
    OnNotify<D>(IDC_AVAILABLE_DRIVES, os::kLbnSelChange, &D::OnAvailableSelChange),
    OnNotify<D>(IDC_AVAILABLE_DRIVES, os::kLbnKillFocus, &D::OnAvailableKillFocus),
    OnNotify<D>(IDC_WATCHING_DRIVES, os::kLbnDblClk, &D::OnRemoveDrive),
    OnNotify<D>(IDC_WATCHING_DRIVES, os::kLbnSelChange, &D::OnWatchListSelChange),
    OnNotify<D>(IDC_EXCLUDE_LIST, os::kLbnSelChange, &D::OnExcludeSelChange),
};

// The texts bound to controls.
struct TextBinding {
  int id;
  // A pointer to member, so one row ties a control to a text and serves both directions,
  // WriteControls and ReadControls.
  std::string CMainDlg::*text;
};
const TextBinding kTextBindings[] = {
    {IDC_FILES_LEFT_LABEL, &D::filesLeftLabel},
    {IDC_FRAGMENTS_SAVED_LABEL, &D::fragmentsSavedLabel},
    {IDC_FILES_LEFT, &D::filesLeftText},
    {IDC_FRAGMENTS_SAVED, &D::fragmentsSavedText},
    {IDC_TOTAL_FILES_LEFT, &D::totalFilesLeftText},
    {IDC_TOTAL_FRAGMENTS, &D::totalFragmentsText},
    {IDC_LARGEST_FRAGMENT_LABEL, &D::largestFragmentLabel},
    {IDC_LARGEST_FRAGMENT, &D::largestFragmentText},
    {IDC_PERCENT_FREE, &D::percentFreeText},
    {IDC_EXCLUDE_EDIT, &D::excludeEditText},
};

}  // namespace

// Makes no window yet; Create does that later. The tray icon object must exist by then, because
// OnInitDialog uses it without a null check. Icons from LoadIconA are shared, so the teardown does
// not destroy them.
CMainDlg::CMainDlg(CDefragApp& app) : Dialog(IDD_KESTREL_DIALOG), defragApp_(app) {
  app_ = &app;
  trayIcon = new CTrayIcon(app.instance, IDI_KESTREL_NO_DRIVE);
  smallIcon = os::LoadIconA(app.instance, os::MakeIntResourceA(IDI_KESTREL));
  bigIcon = os::LoadIconA(app.instance, os::MakeIntResourceA(IDR_MAINFRAME));
}

CMainDlg::~CMainDlg() {
  // Set before the wait, so that the rescan thread stops after the probe it is in instead of going
  // through the remaining drives.
  rescanStopping = true;
  if (rescanThread != os::InvalidHandle()) {
    os::WaitForSingleObject(rescanThread, os::kInfinite);
    os::CloseHandle(rescanThread);
    rescanThread = os::InvalidHandle();
  }
  SaveWaitingFilesAndDeleteWatchers();
  delete trayIcon;
  trayIcon = nullptr;
  diskInstanceNames.clear();
  // Called here although ~Dialog calls it too: messages sent during destruction still reach this
  // class's Dispatch, which they would not once the base destructor runs. hwnd_ is null
  // afterwards, so the second call does nothing.
  DestroyWindow();
}

// Called by Dialog::HandleMessage for each message. What the table leaves unhandled takes the
// dialog's default course; WM_INITDIALOG has no entry and so arrives at OnInitDialog.
Dispatched CMainDlg::Dispatch(uint32_t message, os::WParam wParam, os::LParam lParam) {
  return DispatchFromTable<CMainDlg>(*this, kMessageTable, message, wParam, lParam);
}

// The table holds these getters instead of numbers, because Windows assigns registered message
// numbers at run time; both are 0 until OnInitDialog.
uint32_t CMainDlg::TaskbarCreatedMessage() const { return defragApp_.taskbarCreatedMessage; }
uint32_t CMainDlg::ShowWindowMessage() const { return defragApp_.showWindowMessage; }

void CMainDlg::WriteControls() {
  // The exclusion edit field is bound too: text typed since the last ReadControls is replaced by
  // excludeEditText if the two differ.
  for (const TextBinding& binding : kTextBindings) SetControlText(binding.id, this->*binding.text);
  // Only the three check box states are valid: 0 clear, 1 checked, 2 indeterminate. A value such
  // as 3 or -1 becomes 0, in the member as well.
  if (defragOnly < 0 || defragOnly > 2) defragOnly = 0;
  os::CheckDlgButton(hwnd_, IDC_DEFRAGMENT_ONLY, static_cast<uint32_t>(defragOnly));
}

void CMainDlg::ReadControls() {
  for (const TextBinding& binding : kTextBindings) this->*binding.text = ControlText(binding.id);
  defragOnly = static_cast<int>(os::IsDlgButtonChecked(hwnd_, IDC_DEFRAGMENT_ONLY));
}

bool CMainDlg::OnInitDialog() {
  // The shell announces a new taskbar with this message; the number is registered as the
  // window comes into being, before anything can send it.
  defragApp_.taskbarCreatedMessage = os::RegisterWindowMessageA("TaskbarCreated");
  // Every process that registers the same name gets the same number, which is how a second copy's
  // message is recognised here.
  defragApp_.showWindowMessage = os::RegisterWindowMessageA(kShowWindowMessageName);
  // Elevated, the window must still hear the shell (which runs without administrative
  // rights) and a second copy started without them.
  LetThroughUipi(hwnd_, defragApp_.taskbarCreatedMessage);
  LetThroughUipi(hwnd_, defragApp_.showWindowMessage);

  // Fills the controls through the virtual WriteControls.
  Dialog::OnInitDialog();

  char aboutText[256] = {};
  os::LoadStringA(defragApp_.instance, IDS_ABOUTBOX, aboutText, sizeof aboutText);
  // Without the string resource the system menu gets neither the separator nor the entry. The
  // entry's command comes back through OnSysCommand.
  if (aboutText[0] != '\0') {
    const os::Hmenu systemMenu = os::GetSystemMenu(hwnd_, false);
    if (systemMenu) {
      os::AppendMenuA(systemMenu, os::kMfSeparator, 0, nullptr);
      os::AppendMenuA(systemMenu, os::kMfString, IDM_ABOUTBOX, aboutText);
    }
  }

  SendMessage(os::kWmSetIcon, kIconSmall, reinterpret_cast<os::LParam>(smallIcon));
  SendMessage(os::kWmSetIcon, kIconBig, reinterpret_cast<os::LParam>(bigIcon));

  // One rescan a minute. The statistics timers are not started here.
  SetTimer(TIMER_RESCAN, 60000);

  trayIcon->SetCallbackWindow(this, WM_TRAY_NOTIFY);
  ShowTrayIcon(IDI_KESTREL_NO_DRIVE);
  return true;
}

void CMainDlg::ShowTrayIcon(uint32_t id) {
  // Kept before the attempt, since the retry timer passes it back here; a newer request thus
  // replaces one still being retried.
  trayIconWanted = id;
  // Setting a timer that already runs only restarts it, so repeated refusals leave a single retry
  // every 5 seconds.
  if (trayIcon->SetIconFromResource(id))
    KillTimer(TIMER_TRAY_RETRY);
  else
    SetTimer(TIMER_TRAY_RETRY, kTrayRetryMs);
}

os::LResult CMainDlg::OnTimer(os::WParam id, os::LParam) {
  if (id == TIMER_TRAY_RETRY) {
    ShowTrayIcon(trayIconWanted);
    return 0;
  }
  // The rescan timer is kept out of the current-drive test below, as it must go on while no drive
  // is watched.
  const bool statisticsTimer = id == TIMER_STATS || id == TIMER_FREE_SPACE;
  if (volumesOpened == 0 && statisticsTimer) {
    KillTimer(TIMER_STATS);
    KillTimer(TIMER_FREE_SPACE);
    KillTimer(TIMER_RESCAN);
    // Counted before the box opens, because the box runs its own message loop and a timer message
    // already queued could otherwise open another.
    ++volumesOpened;  // the message comes once
    os::MessageBoxA(hwnd_, "You must have Administrative privledges to defragment a volume",
                    "Kestrel On-The-Fly Defragmenter", os::kMbOk);
  }
  // The range test comes first to protect the index: watchers has 27 slots, 0 to 26. With no
  // watcher in the current slot there is nothing to refresh.
  if (statisticsTimer && (currentDrive < 0 || currentDrive > 26 || !watchers[currentDrive]))
    return 0;
  switch (id) {
    case TIMER_STATS:
      PostMessage(WM_REFRESH_STATS);
      break;
    case TIMER_FREE_SPACE:
      PostMessage(WM_REFRESH_FREE_SPACE);
      break;
    case TIMER_RESCAN:
      PostMessage(WM_RESCAN_DRIVES);
      break;
    default:
      break;
  }
  return 0;
}

os::LResult CMainDlg::OnTrayNotify(os::WParam id, os::LParam mouseMessage) {
  // A double click shows the window, but the tray icon object still receives this and every other
  // mouse message.
  if (mouseMessage == os::kWmLButtonDblClk) ShowWindow(os::kSwShow);
  return trayIcon->OnTrayMessage(id, mouseMessage);
}

bool CMainDlg::OnTaskbarCreated(os::WParam, os::LParam) {
  trayIcon->SetIconFromResource(0);
  trayIcon->SetCallbackWindow(this, WM_TRAY_NOTIFY);
  // A new taskbar starts without the program's icon. Going through ShowTrayIcon means a shell that
  // is not ready yet gets retried.
  ShowTrayIcon(IDI_KESTREL);
  return false;  // the message goes on to its default course
}

bool CMainDlg::OnShowWindowRequest(os::WParam, os::LParam) {
  OnDisplayCommand();
  os::SetForegroundWindow(hwnd_);
  return true;
}

// The close button only hides the window; the program ends here only once `exiting` is set.
void CMainDlg::OnClose() {
  if (exiting)
    defragApp_.ExitInstance();
  else
    ShowWindow(os::kSwHide);
}

void CMainDlg::OnExitCommand() {
  // Must precede WM_CLOSE, or OnClose would just hide the window.
  exiting = 1;
  SendMessage(os::kWmClose);
}

void CMainDlg::OnDisplayCommand() {
  ShowWindow(os::kSwShow);
  SetFocus();
}

// Agrees to the end of the session but saves nothing yet, since another program may still refuse;
// OnEndSession does the saving.
os::LResult CMainDlg::OnQueryEndSession(os::WParam, os::LParam) { return 1; }

os::LResult CMainDlg::OnEndSession(os::WParam ending, os::LParam) {
  // Once this returns the system may end the process at any moment: the waiting files
  // are saved now, exactly as the Exit command's teardown saves them.
  if (ending) {
    // Reached only when the session really ends: after a cancelled shutdown `ending` is 0 and the
    // watchers carry on.
    SaveWaitingFilesAndDeleteWatchers();
    // Nothing may be watched or restored after that (a restore would take a drive's saved
    // files out of the registry for a watcher about to die): the program ends as after Exit.
    exiting = 1;
    defragApp_.ExitInstance();
  }
  return 0;
}

bool CMainDlg::OnSysCommand(os::WParam command, os::LParam) {
  // Windows uses the low four bits of a system command itself, so they are masked off: 0xF062
  // compares as 0xF060. IDM_ABOUTBOX must therefore have those bits clear. Other commands return
  // false and keep their default action.
  if ((command & 0xFFF0) != IDM_ABOUTBOX) return false;
  OnAboutButton();
  return true;
}

void CMainDlg::OnAboutButton() {
  CAboutDlg about;
  // Returns only when the box is closed, so the object can live on the stack.
  about.DoModal(defragApp_, this);
}

// Posted, as the rescan timer does, so both take the same path through OnRescanDrives.
void CMainDlg::OnRescanButton() { PostMessage(WM_RESCAN_DRIVES); }

bool CMainDlg::OnPaint(os::WParam, os::LParam) {
  // Only the minimised window is drawn here; otherwise the dialog paints itself.
  if (!IsIconic()) return false;
  os::PaintStruct paint{};
  const os::Hdc dc = os::BeginPaint(hwnd_, &paint);
  SendMessage(os::kWmIconEraseBkgnd, reinterpret_cast<os::WParam>(dc), 0);
  os::Rect client;
  os::GetClientRect(hwnd_, &client);
  // Centres the icon, rounding an odd margin up: a client width of 37 with a 32-pixel icon gives
  // (37 - 32 + 1) / 2 = 3.
  const int x = (client.right - client.left - os::GetSystemMetrics(os::kSmCxIcon) + 1) / 2;
  const int y = (client.bottom - client.top - os::GetSystemMetrics(os::kSmCyIcon) + 1) / 2;
  os::DrawIcon(dc, x, y, bigIcon);
  // BeginPaint and EndPaint must stay paired; without them the area stays invalid and WM_PAINT
  // keeps coming.
  os::EndPaint(hwnd_, &paint);
  return true;
}

os::LResult CMainDlg::OnQueryDragIcon(os::WParam, os::LParam) {
  // HandleMessage returns this icon directly instead of storing it in the dialog's result slot.
  return reinterpret_cast<os::LResult>(bigIcon);
}

}  // namespace kestrel::ui

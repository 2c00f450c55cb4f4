/*
 * Looks at another program's windows from outside: it finds top-level windows, reads the texts and
 * states of their controls, and works out where to click on them. Both searches run one
 * EnumWindows callback that fills a Search record. Control reads go through Send, which bounds the
 * wait and turns a failure into -1, so readers take a negative answer as nothing there. Nothing is
 * cached, so callers can poll these functions while the other program changes.
 */
#include "tests/wine-e2e/desktop_peer.h"

namespace kestrel::e2e {

namespace {

constexpr UINT kMessageTimeoutMs = 30000;

struct Search {
  DWORD processId;
  std::string caption;
  std::string className;
  bool visibleOnly;
  std::vector<HWND> found;
};

// Returns TRUE even after a match, so the walk covers all top-level windows and `found` keeps
// EnumWindows' order. The owner is tested first, which spares the caption and class queries for
// other processes' windows.
BOOL CALLBACK Collect(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  if (!search->caption.empty() && WindowText(window) != search->caption) return TRUE;
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  if (!search->className.empty() && search->className != className) return TRUE;
  search->found.push_back(window);
  return TRUE;
}

// A time-out gives -1, the same value as LB_ERR, so one sign check in the callers covers a busy
// window and a refused request alike.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kMessageTimeoutMs,
                           &result))
    return -1;
  return static_cast<LRESULT>(result);
}

// Each UTF-16 unit from 128 up becomes one '?', so only ASCII texts can be compared exactly.
std::string Narrow(const std::wstring& wide) {
  std::string text;
  for (wchar_t c : wide) text += c < 128 ? static_cast<char>(c) : '?';
  return text;
}

std::string TextOf(HWND window) {
  const LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return "";
  // One unit more than the length, for the terminator that WM_GETTEXT counts in its size but not
  // in its answer: "Kestrel" needs 8 and returns 7.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return Narrow(text);
}

}  // namespace

HWND FindTopLevel(DWORD processId, const std::string& caption, const std::string& className) {
  Search search{processId, caption, className, false, {}};
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
  return search.found.empty() ? nullptr : search.found.front();
}

std::vector<HWND> VisibleTopLevels(DWORD processId) {
  Search search{processId, "", "", true, {}};
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// For another process's window GetWindowTextA takes the caption the system holds and sends no
// message, so a busy thread cannot block it. It cannot read a control's text there; TextOf does
// that. Longer captions are cut at 255 bytes.
std::string WindowText(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ControlText(HWND dialog, int id) {
  const HWND control = GetDlgItem(dialog, id);
  return control ? TextOf(control) : "(no control " + std::to_string(id) + ")";
}

std::vector<std::string> ChildTexts(HWND parent, const std::string& className) {
  std::vector<std::string> texts;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (className == name) texts.push_back(TextOf(child));
  }
  return texts;
}

std::vector<std::string> ListEntries(HWND dialog, int id) {
  std::vector<std::string> entries;
  const HWND list = GetDlgItem(dialog, id);
  if (!list) return entries;
  const LRESULT count = Send(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = Send(list, LB_GETTEXTLEN, i, 0);
    if (length < 0) break;
    // LB_GETTEXT is given no buffer size, so the room must come from LB_GETTEXTLEN beforehand.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = Send(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    entries.push_back(Narrow(text));
  }
  return entries;
}

int CheckState(HWND dialog, int id) {
  const HWND button = GetDlgItem(dialog, id);
  return button ? static_cast<int>(Send(button, BM_GETCHECK, 0, 0)) : -1;
}

RECT WindowRect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

RECT ClientRectOnScreen(HWND window) {
  RECT rect = {};
  GetClientRect(window, &rect);
  POINT origin = {0, 0};
  // GetClientRect starts at 0,0; a 200 x 100 client area whose corner is at 50,80 becomes {50, 80,
  // 250, 180}.
  ClientToScreen(window, &origin);
  OffsetRect(&rect, origin.x, origin.y);
  return rect;
}

POINT Centre(const RECT& rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

POINT ControlCentre(HWND dialog, int id) { return Centre(WindowRect(GetDlgItem(dialog, id))); }

bool ListEntryCentre(HWND dialog, int id, int index, POINT& at) {
  const HWND list = GetDlgItem(dialog, id);
  if (!list || index < 0) return false;
  const LRESULT height = Send(list, LB_GETITEMHEIGHT, 0, 0);
  const LRESULT top = Send(list, LB_GETTOPINDEX, 0, 0);
  if (height <= 0 || top < 0 || index < top) return false;
  const RECT client = ClientRectOnScreen(list);
  at.x = (client.left + client.right) / 2;
  // With entries 13 pixels high, entry 4 and first visible entry 2 give 13 * 2 + 6 = 32 pixels
  // below the client top. An entry scrolled out below is refused by the return.
  at.y = client.top + static_cast<LONG>(height * (index - top) + height / 2);
  return at.y < client.bottom;
}

int IndexOf(const std::vector<std::string>& entries, const std::string& text) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == text) return static_cast<int>(i);
  return -1;
}

std::string Joined(const std::vector<std::string>& entries) {
  std::string text = "[";
  for (size_t i = 0; i < entries.size(); ++i) text += (i ? ", \"" : "\"") + entries[i] + "\"";
  return text + "]";
}

}  // namespace kestrel::e2e

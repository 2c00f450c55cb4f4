// The windows of another process as a program beside it sees them: found by process,
// caption and class, read through their messages. List entries are read with the wide
// message, which Wine carries across processes faithfully (the narrow one comes back as
// UTF-16); every message has a time-out, since the program's window thread may be busy
// for seconds (a volume probe).
#pragma once

#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace kestrel::e2e {

// The first top-level window of the process with this caption and class ("" = any).
HWND FindTopLevel(DWORD processId, const std::string& caption, const std::string& className);
// Every visible top-level window of the process.
std::vector<HWND> VisibleTopLevels(DWORD processId);

std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
// Texts of the direct children of that class, in z-order.
std::vector<std::string> ChildTexts(HWND parent, const std::string& className);
std::vector<std::string> ListEntries(HWND dialog, int id);
int CheckState(HWND dialog, int id);

RECT WindowRect(HWND window);
RECT ClientRectOnScreen(HWND window);
POINT Centre(const RECT& rect);
POINT ControlCentre(HWND dialog, int id);
// The middle of entry `index` of a list box, from its item height and first visible entry.
bool ListEntryCentre(HWND dialog, int id, int index, POINT& at);
// The position of `text` among the list's entries, or -1.
int IndexOf(const std::vector<std::string>& entries, const std::string& text);
std::string Joined(const std::vector<std::string>& entries);

}  // namespace kestrel::e2e

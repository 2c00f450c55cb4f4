// The records of windows, messages, the shell and device broadcasts mirror the system's
// own on both Windows targets. Nothing here runs; a mismatch stops the build.
#include <cstddef>

#include "platform/drives.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/win32/windows_api.h"
#include "platform/windowing.h"
// After windows.h, which they build on.
#include <dbt.h>
#include <shellapi.h>

namespace kestrel::os {
namespace {

// Proves at compile time that the platform layer's records can stand in for the system's, since
// pointers to them are reinterpreted rather than converted. Each record is first compared by size
// and then, through this macro, by the offset of chosen fields; a failure names the field, as in
// "POINT.x". Equal size alone would not show two fields of the same width swapped, so a field that
// code starts to rely on needs its own line.
#define KESTREL_SAME_FIELD(ours, theirs, field) \
  static_assert(offsetof(ours, field) == offsetof(theirs, field), #theirs "." #field)

// Message parameters are as wide as a pointer, 4 bytes on i686 and 8 on x86_64, because they often
// carry one.
static_assert(sizeof(WParam) == sizeof(WPARAM) && sizeof(LParam) == sizeof(LPARAM) &&
              sizeof(LResult) == sizeof(LRESULT));

static_assert(sizeof(Point) == sizeof(POINT));
KESTREL_SAME_FIELD(Point, POINT, x);
KESTREL_SAME_FIELD(Point, POINT, y);
static_assert(sizeof(Rect) == sizeof(RECT));
KESTREL_SAME_FIELD(Rect, RECT, left);
KESTREL_SAME_FIELD(Rect, RECT, top);
KESTREL_SAME_FIELD(Rect, RECT, right);
KESTREL_SAME_FIELD(Rect, RECT, bottom);

static_assert(sizeof(Msg) == sizeof(MSG));
KESTREL_SAME_FIELD(Msg, MSG, hwnd);
KESTREL_SAME_FIELD(Msg, MSG, message);
KESTREL_SAME_FIELD(Msg, MSG, wParam);
KESTREL_SAME_FIELD(Msg, MSG, lParam);
KESTREL_SAME_FIELD(Msg, MSG, time);
KESTREL_SAME_FIELD(Msg, MSG, pt);

static_assert(sizeof(PaintStruct) == sizeof(PAINTSTRUCT));
KESTREL_SAME_FIELD(PaintStruct, PAINTSTRUCT, hdc);
KESTREL_SAME_FIELD(PaintStruct, PAINTSTRUCT, fErase);
KESTREL_SAME_FIELD(PaintStruct, PAINTSTRUCT, rcPaint);
KESTREL_SAME_FIELD(PaintStruct, PAINTSTRUCT, fRestore);
KESTREL_SAME_FIELD(PaintStruct, PAINTSTRUCT, fIncUpdate);
// The system keeps its own data here between BeginPaint and EndPaint, so the space has to exist
// even though callers leave it alone.
KESTREL_SAME_FIELD(PaintStruct, PAINTSTRUCT, rgbReserved);

static_assert(sizeof(CreateStructA) == sizeof(CREATESTRUCTA));
KESTREL_SAME_FIELD(CreateStructA, CREATESTRUCTA, lpCreateParams);
KESTREL_SAME_FIELD(CreateStructA, CREATESTRUCTA, hwndParent);
KESTREL_SAME_FIELD(CreateStructA, CREATESTRUCTA, cy);
KESTREL_SAME_FIELD(CreateStructA, CREATESTRUCTA, x);
KESTREL_SAME_FIELD(CreateStructA, CREATESTRUCTA, style);
KESTREL_SAME_FIELD(CreateStructA, CREATESTRUCTA, lpszName);
KESTREL_SAME_FIELD(CreateStructA, CREATESTRUCTA, dwExStyle);

static_assert(sizeof(HelpInfo) == sizeof(HELPINFO));
KESTREL_SAME_FIELD(HelpInfo, HELPINFO, iContextType);
KESTREL_SAME_FIELD(HelpInfo, HELPINFO, iCtrlId);
KESTREL_SAME_FIELD(HelpInfo, HELPINFO, hItemHandle);
KESTREL_SAME_FIELD(HelpInfo, HELPINFO, dwContextId);
KESTREL_SAME_FIELD(HelpInfo, HELPINFO, MousePos);

// The first shell version's NOTIFYICONDATAA: 88 bytes on i686, 104 on x86_64.
static_assert(sizeof(NotifyIconDataA) == NOTIFYICONDATAA_V1_SIZE);
// On i686 six 4-byte fields and the 64-byte tip make 88. On x86_64 the handles take 8 bytes each
// and 4 bytes of padding follow both cbSize and uCallbackMessage: 8 + 8 + 12 + 4 + 8 + 64 = 104.
static_assert(sizeof(NotifyIconDataA) == (sizeof(void*) == 4 ? 88 : 104));
KESTREL_SAME_FIELD(NotifyIconDataA, NOTIFYICONDATAA, cbSize);
KESTREL_SAME_FIELD(NotifyIconDataA, NOTIFYICONDATAA, hWnd);
KESTREL_SAME_FIELD(NotifyIconDataA, NOTIFYICONDATAA, uID);
KESTREL_SAME_FIELD(NotifyIconDataA, NOTIFYICONDATAA, uFlags);
KESTREL_SAME_FIELD(NotifyIconDataA, NOTIFYICONDATAA, uCallbackMessage);
KESTREL_SAME_FIELD(NotifyIconDataA, NOTIFYICONDATAA, hIcon);
KESTREL_SAME_FIELD(NotifyIconDataA, NOTIFYICONDATAA, szTip);
// Later shell versions lengthen the tip in place, which its offset would not show. The 64 includes
// the terminating null, leaving 63 characters.
static_assert(sizeof(NotifyIconDataA::szTip) == 64);

static_assert(sizeof(DevBroadcastHdr) == sizeof(DEV_BROADCAST_HDR));
// A device broadcast arrives as this header; its type has to be read before the pointer is taken
// for a volume record.
KESTREL_SAME_FIELD(DevBroadcastHdr, DEV_BROADCAST_HDR, dbch_devicetype);
static_assert(sizeof(DevBroadcastVolume) == sizeof(DEV_BROADCAST_VOLUME));
KESTREL_SAME_FIELD(DevBroadcastVolume, DEV_BROADCAST_VOLUME, dbcv_devicetype);
KESTREL_SAME_FIELD(DevBroadcastVolume, DEV_BROADCAST_VOLUME, dbcv_unitmask);
KESTREL_SAME_FIELD(DevBroadcastVolume, DEV_BROADCAST_VOLUME, dbcv_flags);

static_assert(sizeof(WndClassA) == sizeof(WNDCLASSA));
KESTREL_SAME_FIELD(WndClassA, WNDCLASSA, lpfnWndProc);
KESTREL_SAME_FIELD(WndClassA, WNDCLASSA, lpszClassName);

}  // namespace
}  // namespace kestrel::os

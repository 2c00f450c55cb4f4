// The standard controls' own procedures: push buttons and check boxes, edit fields,
// static texts and list boxes, turning the person's mouse and keys into their
// notifications to the parent.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/sim/desktop/desktop.h"

namespace kestrel::sim {
namespace {

// Gives null for a window that is gone or being destroyed, so the procedures below call this again
// after anything that may run the program's own handlers, instead of trusting a pointer they got
// earlier.
Window* W(os::Hwnd hwnd) { return TheDesktop().Find(hwnd); }

// Button types are one number in the low style bits, not separate flags, so they are compared for
// equality after masking and never tested with a single bit.
uint32_t ButtonType(const Window& w) { return w.style & os::kBsTypeMask; }

// The common end of a mouse click, a space key press and kBmClick. The check state changes before
// the parent is told, so a handler that asks for kBmGetCheck already sees the new value. The
// notification comes last because the handler may destroy the window; nothing here touches w
// afterwards.
void Click(os::Hwnd hwnd) {
  Window* w = W(hwnd);
  if (!w || (w->style & os::kWsDisabled)) return;
  switch (ButtonType(*w)) {
    case os::kBsAutoCheckBox:
      w->check = w->check == os::kBstChecked ? os::kBstUnchecked : os::kBstChecked;
      break;
    case os::kBsAuto3State:
      // The state cycles 0, 1, 2 and back to 0: from 2, (2 + 1) % 3 is 0.
      w->check = (w->check + 1) % 3;
      break;
    case os::kBsAutoRadioButton:
      // Auto radio buttons under one parent exclude each other: the others are cleared first, then
      // this one is checked. Without a parent there is nothing to clear and the button is still
      // checked.
      if (Window* parent = W(w->parent)) {
        for (os::Hwnd sibling : parent->children)
          if (Window* s = W(sibling); s && s != w && ButtonType(*s) == os::kBsAutoRadioButton)
            s->check = os::kBstUnchecked;
      }
      w->check = os::kBstChecked;
      break;
    // Plain push buttons and the types that are not automatic keep their check state; the parent
    // only hears of the click and may set the state itself.
    default:
      break;
  }
  NotifyParent(hwnd, os::kBnClicked);
}

// An index outside the list, which includes every index when the list is empty, leaves the
// selection as it was. The parent is not told here; the mouse and key handlers do that themselves.
void SetListSelection(os::Hwnd hwnd, int index) {
  Window* w = W(hwnd);
  if (w && index >= 0 && index < static_cast<int>(w->entries.size())) w->selection = index;
}

// Turns a mouse position into an entry number, or -1 below the last entry. The list never scrolls,
// so no offset is added: with three entries, y = 2 * kListEntryHeight + 1 is entry 2 and y = 3 *
// kListEntryHeight gives -1.
int EntryAt(const Window& w, os::LParam lParam) {
  // Mouse coordinates are signed 16-bit values, so 0xFFF0 has to read as -16 and not as 65520.
  int y = static_cast<int16_t>(os::HiWord(static_cast<uintptr_t>(lParam)));
  int index = y / kListEntryHeight;
  return index < static_cast<int>(w.entries.size()) ? index : -1;
}

// Searches the whole list once, ignoring case, from the entry after start and wrapping round, so
// start itself is tried last. With three entries and start 1 the order is 2, 0, 1. A start of -1
// or one past the end begins at entry 0. Without exact, text only has to be a prefix, so an empty
// text matches the first entry tried.
intptr_t FindEntry(const Window& w, intptr_t start, const char* text, bool exact) {
  if (!text) return os::kLbErr;
  int n = static_cast<int>(w.entries.size());
  if (n == 0) return os::kLbErr;
  int first = (start < 0 || start >= n) ? 0 : static_cast<int>(start) + 1;
  size_t len = std::strlen(text);
  for (int k = 0; k < n; ++k) {
    // The remainder also covers a start on the last entry: with n = 3 and start = 2, first is 3
    // and the search begins at 0.
    int i = (first + k) % n;
    const std::string& e = w.entries[i].text;
    bool match = exact ? strcasecmp(e.c_str(), text) == 0
                       : e.size() >= len && strncasecmp(e.c_str(), text, len) == 0;
    if (match) return i;
  }
  return os::kLbErr;
}

}  // namespace

os::LResult KESTREL_WINAPI ButtonProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                      os::LParam lParam) {
  Window* w = W(hwnd);
  if (!w) return 0;
  switch (message) {
    // The dialog code uses this answer to choose the default button and to move the focus. A group
    // box answers as a static, since it is only a frame and takes no input.
    case os::kWmGetDlgCode:
      if (ButtonType(*w) == os::kBsDefPushButton) return os::kDlgcButton | os::kDlgcDefPushButton;
      if (ButtonType(*w) == os::kBsPushButton) return os::kDlgcButton | os::kDlgcUndefPushButton;
      if (ButtonType(*w) == os::kBsAutoRadioButton || ButtonType(*w) == os::kBsRadioButton)
        return os::kDlgcButton | os::kDlgcRadioButton;
      if (ButtonType(*w) == os::kBsGroupBox) return os::kDlgcStatic;
      return os::kDlgcButton;
    case os::kWmLButtonDown:
    case os::kWmLButtonDblClk:
      if (w->style & os::kWsDisabled) return 0;
      if (ButtonType(*w) != os::kBsGroupBox) SetFocusTo(hwnd);
      // Moving the focus sends messages whose handlers can destroy this button, so it is looked up
      // again before it is marked as pressed.
      if ((w = W(hwnd)) != nullptr) w->pushed = true;
      return 0;
    case os::kWmLButtonUp:
      // A release counts only after a press on this same button. The flag is cleared before Click
      // because the parent's handler may destroy the window or send it further messages.
      if (w->pushed) {
        w->pushed = false;
        Click(hwnd);
      }
      return 0;
    case os::kWmKeyDown:
      if (wParam == os::kVkSpace) w->pushed = true;
      return 0;
    case os::kWmKeyUp:
      if (wParam == os::kVkSpace && w->pushed) {
        w->pushed = false;
        Click(hwnd);
      }
      return 0;
    // Goes through the window's procedure as a real press and release would, so a program that has
    // replaced the procedure sees both messages. On a disabled button the press is ignored.
    case os::kBmClick:
      CallWindow(hwnd, os::kWmLButtonDown, 0, 0);
      CallWindow(hwnd, os::kWmLButtonUp, 0, 0);
      return 0;
    case os::kBmGetCheck:
      return w->check;
    case os::kBmSetCheck:
      w->check = static_cast<uint32_t>(wParam) & 3;
      return 0;
    case os::kBmGetState:
      // The check state stays in the low two bits and the press is added as bit 4: a button with
      // check 1 that is held down gives 5.
      return w->check | (w->pushed ? 4 : 0);
    case os::kBmSetState:
      w->pushed = wParam != 0;
      return 0;
    case os::kBmSetStyle:
      // Only the low half, which holds the button's own style, is replaced. The high half holds
      // the general window flags such as kWsDisabled and must survive: 0x50010000 with wParam 1
      // becomes 0x50010001.
      w->style = (w->style & 0xFFFF0000u) | (static_cast<uint32_t>(wParam) & 0xFFFF);
      return 0;
    default:
      return os::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

os::LResult KESTREL_WINAPI EditProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                    os::LParam lParam) {
  Window* w = W(hwnd);
  if (!w) return 0;
  // Sends the update notice before the change notice, as Windows does. Callers make this their
  // last step, since either handler may destroy the window and leave w dangling.
  auto changed = [&] {
    NotifyParent(hwnd, os::kEnUpdate);
    NotifyParent(hwnd, os::kEnChange);
  };
  switch (message) {
    case os::kWmGetDlgCode:
      // A multi-line field asks for all keys, so that Enter and Tab reach it before the dialog
      // acts on them.
      return os::kDlgcWantChars | os::kDlgcHasSetSel | os::kDlgcWantArrows |
             ((w->style & os::kEsMultiline) ? os::kDlgcWantAllKeys : 0);
    case os::kWmSetText: {
      // The default procedure stores the text first; the upper-casing below then works on the
      // stored copy.
      os::DefWindowProcA(hwnd, message, wParam, lParam);
      if ((w = W(hwnd)) == nullptr) return 1;
      if (w->style & os::kEsUpperCase)
        for (char& c : w->text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      w->selStart = w->selEnd = 0;
      // On Windows a multi-line field does not report text set by the program, only a single-line
      // one does.
      if (!(w->style & os::kEsMultiline)) changed();
      return 1;
    }
    case os::kWmLButtonDown:
      SetFocusTo(hwnd);
      // The position of the click is not used: the caret goes to the end of the text, with nothing
      // selected.
      if ((w = W(hwnd)) != nullptr) w->selStart = w->selEnd = w->text.size();
      return 0;
    case os::kWmChar: {
      if ((w->style & os::kEsReadOnly) || (w->style & os::kWsDisabled)) return 0;
      char c = static_cast<char>(wParam);
      // The selection may run backwards, so its ends are put in order, then held within the text
      // in case it has become shorter since they were set.
      size_t a = std::min(w->selStart, w->selEnd), b = std::max(w->selStart, w->selEnd);
      a = std::min(a, w->text.size());
      b = std::min(b, w->text.size());
      if (c == 0x08) {
        // Backspace without a selection takes the character before the caret; with one it removes
        // just the selection. At the start of the text nothing is erased.
        if (a == b && a > 0) --a;
        w->text.erase(a, b - a);
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        if (w->style & os::kEsUpperCase)
          c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The selected characters are about to go, so they do not count towards the limit. In
        // "abcd" with 1 to 3 selected, 4 - 2 = 2 is compared with the limit, and typing x gives
        // "axd" with the caret at 2.
        if (w->text.size() - (b - a) >= w->textLimit) return 0;
        w->text.replace(a, b - a, 1, c);
        ++a;
      } else {
        return 0;
      }
      w->selStart = w->selEnd = a;
      changed();
      return 0;
    }
    case os::kEmGetSel:
      if (wParam) *reinterpret_cast<uint32_t*>(wParam) = static_cast<uint32_t>(w->selStart);
      if (lParam) *reinterpret_cast<uint32_t*>(lParam) = static_cast<uint32_t>(w->selEnd);
      // The packed result has room for only 16 bits of each position; the optional pointers
      // receive 32.
      return static_cast<os::LResult>(
          os::MakeLParam(static_cast<uint16_t>(w->selStart), static_cast<uint16_t>(w->selEnd)));
    case os::kEmSetSel: {
      intptr_t a = static_cast<intptr_t>(wParam), b = lParam;
      size_t n = w->text.size();
      if (a < 0) {
        w->selStart = w->selEnd = n;  // -1: no selection
        return 1;
      }
      w->selStart = std::min<size_t>(static_cast<size_t>(a), n);
      // A negative end means the end of the text, so 0 and -1 select everything: in "hello" that
      // is 0 to 5.
      w->selEnd = b < 0 ? n : std::min<size_t>(static_cast<size_t>(b), n);
      return 1;
    }
    case os::kEmReplaceSel: {
      // A null pointer counts as empty text, which deletes the selection.
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      size_t a = std::min(w->selStart, w->selEnd), b = std::max(w->selStart, w->selEnd);
      w->text.replace(a, b - a, text);
      w->selStart = w->selEnd = a + std::strlen(text);
      changed();
      return 0;
    }
    case os::kWmSetFocus:
      NotifyParent(hwnd, 0x0100);  // EN_SETFOCUS
      return 0;
    case os::kWmKillFocus:
      NotifyParent(hwnd, 0x0200);  // EN_KILLFOCUS
      return 0;
    case os::kEmLimitText:
      // Zero lifts the limit to the largest value instead of forbidding all text. In this
      // procedure only typed characters are checked against it.
      w->textLimit = wParam ? static_cast<uint32_t>(wParam) : 0x7FFFFFFE;
      return 0;
    default:
      return os::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

os::LResult KESTREL_WINAPI StaticProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                      os::LParam lParam) {
  if (message == os::kWmGetDlgCode) return os::kDlgcStatic;
  return os::DefWindowProcA(hwnd, message, wParam, lParam);
}

os::LResult KESTREL_WINAPI ListBoxProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                       os::LParam lParam) {
  Window* w = W(hwnd);
  if (!w) return 0;
  // Taken before the message is handled, so it is the old count once an entry is added or removed.
  int count = static_cast<int>(w->entries.size());
  intptr_t index = static_cast<intptr_t>(wParam);
  switch (message) {
    case os::kWmGetDlgCode:
      return os::kDlgcWantArrows | os::kDlgcWantChars;
    case os::kLbAddString: {
      std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      int at = count;
      if (w->style & os::kLbsSort) {
        // Passes every entry that is less or equal, so a new entry lands after its equals: adding
        // "b" to "a", "B", "c" puts it at 2.
        at = 0;
        while (at < count && strcasecmp(w->entries[at].text.c_str(), text.c_str()) <= 0) ++at;
      }
      w->entries.insert(w->entries.begin() + at, {text, 0});
      // Keeps the same entry selected when it moves down. Without a selection the value is -1,
      // which is below every position and so stays.
      if (w->selection >= at) ++w->selection;
      return at;
    }
    case os::kLbInsertString: {
      if (index < -1 || index > count) return os::kLbErr;
      // An index of -1 appends. The position is taken as given, even in a sorted list.
      int at = index == -1 ? count : static_cast<int>(index);
      w->entries.insert(w->entries.begin() + at,
                        {lParam ? reinterpret_cast<const char*>(lParam) : "", 0});
      if (w->selection >= at) ++w->selection;
      return at;
    }
    case os::kLbDeleteString:
      if (index < 0 || index >= count) return os::kLbErr;
      w->entries.erase(w->entries.begin() + index);
      // The selection follows its entry: with 3 selected, deleting 1 makes it 2, and deleting 3
      // leaves none.
      if (w->selection == index)
        w->selection = -1;
      else if (w->selection > index)
        --w->selection;
      return count - 1;
    case os::kLbResetContent:
      w->entries.clear();
      w->selection = -1;
      return 0;
    case os::kLbSetCurSel:
      if (index == -1) {
        w->selection = -1;
        // Clearing the selection returns the error value even though it worked, as on Windows.
        return os::kLbErr;
      }
      if (index < 0 || index >= count) return os::kLbErr;
      w->selection = static_cast<int>(index);
      return index;
    case os::kLbGetCurSel:
      return w->selection < 0 ? os::kLbErr : w->selection;
    case os::kLbGetSel:
      if (index < 0 || index >= count) return os::kLbErr;
      return w->selection == index ? 1 : 0;
    case os::kLbGetText:
      if (index < 0 || index >= count || lParam == 0) return os::kLbErr;
      // The terminating null is copied too but not counted in the result, so the caller's buffer
      // needs one byte more than kLbGetTextLen reports.
      std::memcpy(reinterpret_cast<char*>(lParam), w->entries[index].text.c_str(),
                  w->entries[index].text.size() + 1);
      return static_cast<os::LResult>(w->entries[index].text.size());
    case os::kLbGetTextLen:
      if (index < 0 || index >= count) return os::kLbErr;
      return static_cast<os::LResult>(w->entries[index].text.size());
    case os::kLbGetCount:
      return count;
    case os::kLbFindString:
      return FindEntry(*w, index, reinterpret_cast<const char*>(lParam), false);
    case os::kLbFindStringExact:
      return FindEntry(*w, index, reinterpret_cast<const char*>(lParam), true);
    case os::kLbSelectString: {
      intptr_t found = FindEntry(*w, index, reinterpret_cast<const char*>(lParam), false);
      // A selection made by message is not reported to the parent; only the mouse and the keys
      // notify it.
      if (found != os::kLbErr) w->selection = static_cast<int>(found);
      return found;
    }
    case os::kLbSetItemData:
      if (index < 0 || index >= count) return os::kLbErr;
      w->entries[index].data = lParam;
      return 0;
    case os::kLbGetItemData:
      if (index < 0 || index >= count) return os::kLbErr;
      return w->entries[index].data;
    case os::kLbGetTopIndex:
      return 0;
    case os::kLbGetItemHeight:
      return kListEntryHeight;
    case os::kLbSetTopIndex:
      // The list does not scroll, so a valid index is accepted without effect. For an empty list
      // max makes 0 valid.
      return (index < 0 || index >= std::max(count, 1)) ? os::kLbErr : 0;
    // As Windows does, the selection moves as the button goes down and the parent is told
    // when it comes up, whether or not the selection changed; the second press of a double
    // click tells only of the double click.
    case os::kWmLButtonDown: {
      SetFocusTo(hwnd);
      if ((w = W(hwnd)) == nullptr) return 0;
      int at = EntryAt(*w, lParam);
      if (at >= 0) SetListSelection(hwnd, at);
      w->pushed = true;
      return 0;
    }
    case os::kWmLButtonUp:
      if (w->pushed) {
        w->pushed = false;
        if ((w->style & os::kLbsNotify) && count > 0) NotifyParent(hwnd, os::kLbnSelChange);
      }
      return 0;
    case os::kWmLButtonDblClk: {
      int at = EntryAt(*w, lParam);
      if (at >= 0) {
        SetListSelection(hwnd, at);
        if ((w = W(hwnd)) != nullptr && (w->style & os::kLbsNotify))
          NotifyParent(hwnd, os::kLbnDblClk);
      }
      return 0;
    }
    case os::kWmKeyDown: {
      // With nothing selected this is -1, and both Up and Down then choose entry 0: max(0, -2) and
      // min(count - 1, 0).
      int next = w->selection;
      switch (wParam) {
        case os::kVkUp:
          next = std::max(0, next - 1);
          break;
        case os::kVkDown:
          next = std::min(count - 1, next + 1);
          break;
        case os::kVkHome:
          next = 0;
          break;
        case os::kVkEnd:
          next = count - 1;
          break;
        default:
          return 0;
      }
      // An arrow key tells the parent even at the end of the list.
      if (count > 0) {
        SetListSelection(hwnd, next);
        if ((w = W(hwnd)) != nullptr && (w->style & os::kLbsNotify))
          NotifyParent(hwnd, os::kLbnSelChange);
      }
      return 0;
    }
    case os::kWmSetFocus:
      if (w->style & os::kLbsNotify) NotifyParent(hwnd, os::kLbnSetFocus);
      return 0;
    case os::kWmKillFocus:
      if (w->style & os::kLbsNotify) NotifyParent(hwnd, os::kLbnKillFocus);
      return 0;
    default:
      return os::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace kestrel::sim

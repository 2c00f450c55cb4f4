#include "tests/wine-e2e/dialog_units.h"

#include <cstring>
#include <vector>

namespace kestrel::e2e {

namespace {

INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void Push(std::vector<WORD>& words, const wchar_t* text) {
  for (; *text; ++text) words.push_back(static_cast<WORD>(*text));
  words.push_back(0);
}

}  // namespace

RECT TemplatePixels(const RECT& units) {
  // An in-memory template: no controls, hidden, the program's font.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE header = {};
  header.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  header.cx = 100;
  header.cy = 100;
  std::memcpy(words.data(), &header, sizeof header);
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  Push(words, L"");    // no caption
  words.push_back(8);  // point size
  Push(words, L"MS Sans Serif");
  if (words.size() % 2) words.push_back(0);  // DWORD alignment of what would follow

  RECT pixels = {0, 0, 0, 0};
  const HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<DLGTEMPLATE*>(words.data()),
                                                 nullptr, QuietDialog, 0);
  if (!dialog) return pixels;
  RECT mapped = units;
  if (MapDialogRect(dialog, &mapped)) pixels = mapped;
  DestroyWindow(dialog);
  return pixels;
}

}  // namespace kestrel::e2e

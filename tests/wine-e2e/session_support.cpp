/*
 * Turns rectangles and optional values into report text, judges whether a screen picture shows
 * anything, and writes files of a given size. The functions keep no state between calls. Only
 * ExpectNotBlank reports a result itself; the others leave that to the caller.
 */
#include "tests/wine-e2e/session_support.h"

#include <cctype>

#include "tests/wine-e2e/expectations.h"

namespace kestrel::e2e {

namespace {

// Pixels below this spread, or this few colours, make a blank picture.
constexpr double kLeastDeviation = 0.02;
constexpr int kLeastColours = 3;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string Size(const RECT& rect) {
  return std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
}

std::string Place(const RECT& rect) {
  return Size(rect) + "+" + std::to_string(rect.left) + "+" + std::to_string(rect.top);
}

bool SameSize(const RECT& a, const RECT& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

bool IsBlank(const Picture& picture) {
  // Either limit is enough to call a picture blank, so one with two sharply different colours is
  // blank despite its spread.
  return picture.deviation <= kLeastDeviation || picture.colours < kLeastColours;
}

void ExpectNotBlank(const Picture& picture, const std::string& what) {
  // Without a picture the numbers mean nothing, so no verdict is reported.
  if (!picture.taken) return;
  Expect(!IsBlank(picture), what + " is not blank (deviation " + std::to_string(picture.deviation) +
                                ", " + std::to_string(picture.colours) + " colours; " +
                                picture.file + ")");
}

bool WriteFileOf(const std::string& path, size_t bytes) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string block(4096, 'k');
  bool written = true;
  // Sizes are rounded up to whole blocks: 5000 bytes give 8192, and 65536 give exactly 16 blocks.
  for (size_t done = 0; done < bytes && written; done += block.size()) {
    DWORD wrote = 0;
    written = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &wrote, nullptr) &&
              wrote == block.size();
  }
  CloseHandle(file);
  return written;
}

std::set<std::string> UpperSet(const std::vector<std::string>& texts) {
  std::set<std::string> set;
  for (const std::string& text : texts) set.insert(Upper(text));
  return set;
}

std::string Shown(const std::optional<std::string>& value) {
  // An empty stored value shows as two quotes and so differs from a missing one.
  return value ? "\"" + *value + "\"" : "(missing)";
}

}  // namespace kestrel::e2e

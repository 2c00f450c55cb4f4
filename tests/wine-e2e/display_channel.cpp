/*
 * Carries out each display request as one exchange: a numbered line goes out on standard output,
 * then the answer file with the same number is polled for. Ask does the exchange and blocks until
 * the answer or the time-out, so requests never overlap. Measure adds the parsing of a picture's
 * figures and serves both Screenshot and Glance.
 */
#include "tests/wine-e2e/display_channel.h"

#include <cstdio>
#include <sstream>

#include "tests/wine-e2e/expectations.h"

namespace kestrel::e2e {

namespace {

// How long the script may take over one request: a screenshot is the slowest.
constexpr DWORD kReplyTimeoutMs = 60000;

// False means the file cannot be opened, which while polling means no answer yet; an empty file
// counts as read.
bool ReadWholeFile(const std::string& path, std::string& text) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text.clear();
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return true;
}

}  // namespace

std::string DisplayChannel::Where(POINT at) {
  return std::to_string(at.x) + " " + std::to_string(at.y);
}

bool DisplayChannel::Ask(const std::string& request, std::string* reply) {
  const int number = ++sequence_;
  std::printf("@@ %d %s\n", number, request.c_str());
  // Without the flush the line could stay in the stdio buffer while this side waits for its
  // answer.
  std::fflush(stdout);
  // The script writes the answer under another name and renames it: a file that exists
  // is complete.
  const std::string path = folder_ + "\\reply-" + std::to_string(number);
  std::string text;
  const bool answered = WaitFor([&] { return ReadWholeFile(path, text); }, kReplyTimeoutMs);
  if (!answered) {
    Expect(false, "the display script answers \"" + request + "\"");
    return false;
  }
  DeleteFileA(path.c_str());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Handed over before the verdict is checked, so the caller gets a refusal's text too.
  if (reply) *reply = text;
  if (text.rfind("done", 0) != 0) {
    Expect(false, "the display script did \"" + request + "\"");
    Note("  it answered \"" + text + "\"");
    return false;
  }
  return true;
}

// Left, top, width, height: {10, 20, 110, 70} becomes "10 20 100 50".
std::string DisplayChannel::Box(const RECT& region) {
  return std::to_string(region.left) + " " + std::to_string(region.top) + " " +
         std::to_string(region.right - region.left) + " " +
         std::to_string(region.bottom - region.top);
}

Picture DisplayChannel::Screenshot(const std::string& name, const RECT& region) {
  return Measure("screenshot " + name + " " + Box(region), "the screenshot " + name);
}

Picture DisplayChannel::Glance(const RECT& region) {
  return Measure("glance " + Box(region), "a glance at " + Box(region));
}

Picture DisplayChannel::Measure(const std::string& request, const std::string& what) {
  Picture picture;
  std::string reply;
  if (!Ask(request, &reply)) return picture;
  // "done FILE W H X Y DEVIATION COLOURS SIGNATURE"
  std::istringstream words(reply);
  std::string done;
  long width = 0, height = 0, x = 0, y = 0;
  words >> done >> picture.file >> width >> height >> x >> y >> picture.deviation >>
      picture.colours >> picture.signature;
  // A missing or malformed word fails the whole stream. `taken` then stays false, and the other
  // fields are not to be relied on.
  if (!words) {
    Expect(false, what + " was measured");
    Note("  the script answered \"" + reply + "\"");
    return picture;
  }
  // The size comes before the position in the answer: "640 480 10 20" gives {10, 20, 650, 500}.
  picture.drawn = {x, y, x + width, y + height};
  picture.taken = true;
  return picture;
}

}  // namespace kestrel::e2e

// What only the X display can do: a person's mouse and keyboard (xdotool) and screenshots
// (xwd). The driver asks the script that started it with a line "@@ N VERB ARGS..." on its
// standard output; the script does it and writes its answer into the file "reply-N" of the
// folder it named.
#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace kestrel::e2e {

// The screenshot's findings: the box around everything that is not the screen's
// background, and how varied the pixels of the asked-for region are.
struct Picture {
  bool taken = false;
  RECT drawn = {};        // bounding box of the non-background pixels, screen coordinates
  double deviation = 0;   // standard deviation of the region's pixels, 0 to 1
  int colours = 0;        // distinct colours in the region
  std::string signature;  // a hash of the region's pixels
  std::string file;       // the PNG's path, as the script saved it
};

class DisplayChannel {
 public:
  explicit DisplayChannel(std::string folder) : folder_(std::move(folder)) {}

  bool Click(POINT at) { return Ask("click " + Where(at)); }
  bool DoubleClick(POINT at) { return Ask("doubleclick " + Where(at)); }
  bool RightClick(POINT at) { return Ask("rightclick " + Where(at)); }
  // Types the text with the keyboard (letters, digits and '-' only).
  bool Type(const std::string& text) { return Ask("type " + text); }
  bool Key(const std::string& keysym) { return Ask("key " + keysym); }
  // Raises the top-level X window of that title (no window manager does it here).
  bool Raise(const std::string& title) { return Ask("raise " + title); }
  // Saves the whole screen as NAME.png and measures it; `region` is the window the picture
  // is about.
  Picture Screenshot(const std::string& name, const RECT& region);
  // Measures the region of the screen as it is now, keeping no file (`drawn` is the region).
  Picture Glance(const RECT& region);

 private:
  static std::string Where(POINT at);
  static std::string Box(const RECT& region);
  Picture Measure(const std::string& request, const std::string& what);
  bool Ask(const std::string& request, std::string* reply = nullptr);

  std::string folder_;
  int sequence_ = 0;
};

}  // namespace kestrel::e2e

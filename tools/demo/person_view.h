// The person at the workstation: what they see of the program (tray icon, the window's
// lists and fields) and what they do to it, through the simulated desktop only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windowing.h"

namespace kestrel::demo {

// The main window, hidden or not.
os::Hwnd MainWindow();
bool WindowShows();

// "plain icon 103, tip "Kestrel - On the Fly Defragger"", "no icon", ...
std::string TrayText();
// "Available C:\ D:\, Watching none"
std::string ListsText();
std::vector<std::string> Entries(int listId);
std::string Text(int controlId);

// What the statistics fields show for the drive selected in Watching Drives.
struct DriveFigures {
  std::string drive;  // as the label names it, "C:\"
  std::string filesLeft, fragmentsSaved, largestSaved, percentFree;
  std::string totalFilesLeft, totalFragments;
};
DriveFigures ReadFigures();

// Actions; each lets the program react before it returns.
void OpenWindowFromTray();
void CloseWindow();
// Double-clicks the drive's entry and waits until it has left the list (at most 30 s).
bool DoubleClickDrive(int listId, char letter);
bool ClickDrive(int listId, char letter);
void TypeExclusion(const std::string& name);
void ClickDefragmentOnly();
// Right-clicks the tray icon until its menu opens (the window's thread may be busy for a
// moment); the menu's items as "Kestrel | Exit", or "" when it did not open.
std::string OpenTrayMenu();
bool ChooseExit();

}  // namespace kestrel::demo

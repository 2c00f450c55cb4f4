// Text for a person who started the program from a command prompt or a script.
#pragma once

#include <string>

namespace kestrel::os {

// Writes `text` (lines end in "\n") to the standard output the process was given (a pipe
// or a file of the program that started it) or, when it has none, to the console of the
// process that started it (AttachConsole, XP on, looked up at run time). False when there
// is neither: a program started from the desktop has no console.
bool WriteToConsole(const char* text);

// Reads the next line typed at the console (standard input), without its line end; false
// at the end of the input.
bool ReadConsoleLine(std::string& line);

}  // namespace kestrel::os

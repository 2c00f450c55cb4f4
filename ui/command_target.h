// The base of program objects that are not windows but take part in command handling:
// they know their class's name at run time and are destroyed through the base.
#pragma once

namespace kestrel::ui {

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // The class's name as the program knows it.
  virtual const char* RuntimeClassName() const = 0;
};

}  // namespace kestrel::ui

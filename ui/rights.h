// The rights the program runs with, read from its token at once (no volume probe).
#pragma once

namespace kestrel::ui {

enum class Rights {
  // Before Vista: the token tells nothing; the volume probes find out (the rights message).
  Unknown,
  // An administrator's full token (elevated, or User Account Control off).
  Full,
  // An administrator's token as User Account Control filters it: elevation would help.
  Filtered,
  // A standard user's: elevation needs an administrator's password.
  Standard,
};

Rights CurrentRights();

}  // namespace kestrel::ui

// The program's entry: the application object is made here, at the start of each
// process, and lives until the process ends.
#include "platform/program.h"
#include "ui/autostart.h"
#include "ui/defrag_app.h"

namespace kestrel {

int ProgramMain(os::Hinstance instance, const char* commandLine, int /*showCommand*/) {
  // The commands of the command line run before the application object, whose single-copy
  // guard they neither need nor may meet (an installer runs them while a copy runs).
  int status = 0;
  if (ui::RunCommandLineCommand(commandLine ? commandLine : "", &status)) return status;
  ui::CDefragApp app;
  return ui::RunApplication(app, instance, commandLine);
}

}  // namespace kestrel

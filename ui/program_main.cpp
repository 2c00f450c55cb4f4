// The program's entry: the application object is made here, at the start of each
// process, and lives until the process ends.
#include "platform/program.h"
#include "ui/defrag_app.h"

namespace kestrel {

int ProgramMain(os::Hinstance instance, const char* commandLine, int /*showCommand*/) {
  ui::CDefragApp app;
  return ui::RunApplication(app, instance, commandLine);
}

}  // namespace kestrel

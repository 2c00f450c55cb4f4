// The application manifest in the program's resources: what today's Windows reads from it.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/resource_file.h"

namespace kestrel::testing {
namespace {

TEST(ManifestTest, TheProgramDeclaresItsRightsSystemsLookAndDpi) {
  const sim::ResourceFile resources = sim::ParseResourceFile(sim::CompiledResources());
  const auto found = resources.manifests.find("#1");
  ASSERT_NE(found, resources.manifests.end()) << "no manifest 1 (the process's own)";
  const std::string& manifest = found->second;
  const char* const kDeclarations[] = {
      // The rights it is started with: no prompt of its own at every start.
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      // XP's loader takes trustInfo only in this namespace.
      "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">",
      // Vista, 7, 8, 8.1, 10 and 11.
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
      // System DPI awareness.
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
      // Common controls 6.
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      "publicKeyToken=\"6595b64144ccf1df\"",
  };
  for (const char* declaration : kDeclarations)
    EXPECT_NE(manifest.find(declaration), std::string::npos) << declaration;
}

}  // namespace
}  // namespace kestrel::testing

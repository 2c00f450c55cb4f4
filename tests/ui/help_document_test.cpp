// The help document that ships beside the program speaks of everything the person sees.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/resource_file.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {
namespace {

// The document's text as a browser shows it: tags dropped, the few entities it uses read.
std::string ShownText(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag) text += c == '\n' ? ' ' : c;
    if (c == '>') inTag = false;
  }
  for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, std::string(entity).size(), character);
  return text;
}

TEST(HelpDocumentTest, NamesEveryControlOfTheWindowAndTheTrayMenu) {
  std::ifstream file(KESTREL_HELP_DOCUMENT);
  ASSERT_TRUE(file) << KESTREL_HELP_DOCUMENT;
  std::stringstream html;
  html << file.rdbuf();
  const std::string shown = ShownText(html.str());

  const sim::ResourceFile resources = sim::ParseResourceFile(sim::CompiledResources());
  int named = 0;
  for (const auto& item : resources.dialogs.at(sim::ResourceKey(IDD_KESTREL_DIALOG)).items) {
    // Fields whose template text is only a placeholder are explained by their labels.
    if (item.title.empty() || item.title == "Static") continue;
    EXPECT_NE(shown.find(item.title), std::string::npos) << "not in the help: " << item.title;
    ++named;
  }
  EXPECT_GE(named, 15);
  for (const auto& popup : resources.menus.at(sim::ResourceKey(IDR_TRAY_MENU_NO_DRIVE)))
    for (const auto& item : popup.children)
      EXPECT_NE(html.str().find("<b>" + item.text + "</b>"), std::string::npos)
          << "tray menu item not in the help: " << item.text;
  for (const char* topic :
       {"Exclude List", "Defragment Only", "solid-state", "restore points", "/autostart on",
        "/autostart off", "On a solid-state disk:", "Has restore points that moves may cost:",
        "You cannot run multiple versions "
        "of Kestrel",
        "Kestrel Version 2.0.0.2"})
    EXPECT_NE(shown.find(topic), std::string::npos) << "not in the help: " << topic;
}

}  // namespace
}  // namespace kestrel::testing

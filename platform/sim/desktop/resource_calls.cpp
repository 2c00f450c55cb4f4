// Strings and icons from the program's compiled resources.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/resources.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/desktop/resource_file.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::sim {
namespace {

// Looks up strings and icons in the resources of the current process and hands them out through
// Windows-style calls. Both icon loaders go through MakeIcon, which picks one image of a group and
// registers a new Icon with the desktop, whose handle the caller gets. The instance argument is
// ignored throughout, and failures are reported through the thread's last error.
constexpr uint32_t kErrorResourceDataNotFound = 1812;
constexpr uint32_t kErrorResourceNameNotFound = 1814;
Kernel& K() { return Machine::Current().kernel(); }

// The icon of group `name` closest in size to cx by cy.
Icon* MakeIcon(const char* name, int cx, int cy, bool shared) {
  auto resources = CurrentResources();
  if (!resources) {
    K().SetLastError(kErrorResourceDataNotFound);
    return nullptr;
  }
  std::string key = ResourceKey(name);
  auto group = resources->iconGroups.find(key);
  if (group == resources->iconGroups.end() || group->second.empty()) {
    K().SetLastError(kErrorResourceNameNotFound);
    return nullptr;
  }
  const IconImage* best = nullptr;
  // The distance is the sum of the width and height differences, and a tie keeps the earlier
  // image. For 32 by 32, images of 16 and 48 are both 32 away, so the first listed stays. At equal
  // width a higher bit count wins.
  for (const IconImage& image : group->second) {
    if (!best ||
        std::abs(image.width - cx) + std::abs(image.height - cy) <
            std::abs(best->width - cx) + std::abs(best->height - cy) ||
        (image.width == best->width && image.bitCount > best->bitCount))
      best = &image;
  }
  Desktop& d = TheDesktop();
  Icon& icon = d.NewIcon();
  // An integer name or one like "#12" gives its number. A name in letters gives 0, since atoi
  // finds no digits.
  icon.resourceId = os::IsIntResource(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name))
                                            : std::atoi(key.c_str() + (key[0] == '#' ? 1 : 0));
  icon.width = best->width;
  icon.height = best->height;
  icon.imageWidth = best->width;
  icon.shared = shared;
  return &icon;
}

}  // namespace

}  // namespace kestrel::sim

namespace kestrel::os {

int LoadStringA(Hinstance, uint32_t id, char* buffer, int size) {
  sim::K().PreemptionPoint();
  auto resources = sim::CurrentResources();
  const std::string* text = nullptr;
  if (resources) {
    auto it = resources->strings.find(id);
    if (it != resources->strings.end()) text = &it->second;
  }
  if (!text) {
    sim::K().SetLastError(sim::kErrorResourceNameNotFound);
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  // A null buffer or a size of 0 or less gives 0 without setting an error, although the string
  // exists.
  if (!buffer || size <= 0) return 0;
  // One byte is kept for the terminator: with a size of 5, "Welcome" becomes "Welc" and the result
  // is 4. Truncation is not reported as an error.
  size_t n = std::min<size_t>(text->size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

Hicon LoadIconA(Hinstance, const char* name) {
  sim::K().PreemptionPoint();
  // The same icon comes back for the same name, as icons loaded this way are shared.
  sim::Icon* icon =
      sim::MakeIcon(name, GetSystemMetrics(kSmCxIcon), GetSystemMetrics(kSmCyIcon), true);
  return icon ? icon->handle : nullptr;
}

Handle LoadImageA(Hinstance, const char* name, uint32_t type, int cx, int cy, uint32_t flags) {
  sim::K().PreemptionPoint();
  if (type != kImageIcon) {
    sim::K().SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // A size of 0 means the system icon size with kLrDefaultSize and 32 without it. Each dimension
  // is settled on its own.
  if (cx == 0) cx = (flags & kLrDefaultSize) ? GetSystemMetrics(kSmCxIcon) : 32;
  if (cy == 0) cy = (flags & kLrDefaultSize) ? GetSystemMetrics(kSmCyIcon) : 32;
  sim::Icon* icon = sim::MakeIcon(name, cx, cy, (flags & kLrShared) != 0);
  if (!icon) return nullptr;
  // The icon takes on the requested size, while `imageWidth` keeps the width of the stored image
  // that was chosen.
  icon->width = cx;
  icon->height = cy;
  return icon->handle;
}

bool DestroyIcon(Hicon icon) {
  sim::Icon* i = sim::TheDesktop().FindIcon(icon);
  if (!i) {
    sim::K().SetLastError(1402);  // ERROR_INVALID_CURSOR_HANDLE, as for icons
    return false;
  }
  return true;
}

}  // namespace kestrel::os

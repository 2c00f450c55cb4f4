/*
 * Sorts the process into one of the Rights values by asking its own token whether it is elevated
 * and, if not, whether it is a limited one.
 */
#include "ui/rights.h"

#include <cstdint>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/security.h"
#include "platform/version.h"

namespace kestrel::ui {

Rights CurrentRights() {
  if (!os::IsVistaOrLater()) return Rights::Unknown;
  os::Handle token = nullptr;
  if (!os::OpenProcessToken(os::GetCurrentProcess(), os::kTokenQuery, &token))
    return Rights::Unknown;
  uint32_t elevated = 0;
  uint32_t type = os::kTokenElevationTypeDefault;
  uint32_t length = 0;
  const bool known =
      os::GetTokenInformation(token, os::kTokenElevation, &elevated, sizeof elevated, &length);
  // This result is not checked: if the query fails, type keeps its default and a token that is not
  // elevated counts as Standard.
  os::GetTokenInformation(token, os::kTokenElevationType, &type, sizeof type, &length);
  os::CloseHandle(token);
  if (!known) return Rights::Unknown;
  if (elevated != 0) return Rights::Full;
  return type == os::kTokenElevationTypeLimited ? Rights::Filtered : Rights::Standard;
}

}  // namespace kestrel::ui

// What the session's steps share: the texts they type and expect, and small helpers for
// rects, pictures and files.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "tests/wine-e2e/display_channel.h"
#include "ui/resource_ids.h"

namespace kestrel::e2e {

inline constexpr char kDriveC[] = "C:\\";
inline constexpr char kExclusionTyped[] = "skipme";
inline constexpr char kExclusionStored[] = "SKIPME";
// The statistics fields, labels and numbers, in the window's order.
inline constexpr int kStatisticsFields[] = {IDC_FILES_LEFT_LABEL,       IDC_FILES_LEFT,
                                            IDC_FRAGMENTS_SAVED_LABEL,  IDC_FRAGMENTS_SAVED,
                                            IDC_LARGEST_FRAGMENT_LABEL, IDC_LARGEST_FRAGMENT,
                                            IDC_TOTAL_FILES_LEFT,       IDC_TOTAL_FRAGMENTS};

// "WxH" and "WxH+X+Y".
std::string Size(const RECT& rect);
std::string Place(const RECT& rect);
bool SameSize(const RECT& a, const RECT& b);
// A picture too uniform to show anything: blank, and ExpectNotBlank fails on it.
bool IsBlank(const Picture& picture);
void ExpectNotBlank(const Picture& picture, const std::string& what);
// A registry value as the report shows it.
std::string Shown(const std::optional<std::string>& value);
std::set<std::string> UpperSet(const std::vector<std::string>& texts);
bool WriteFileOf(const std::string& path, size_t bytes);

}  // namespace kestrel::e2e

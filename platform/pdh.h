// Performance Data Helper: the objects and instances of the machine's performance counters.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

using PdhStatus = int32_t;

constexpr PdhStatus kPdhSuccess = 0;
constexpr PdhStatus kPdhMoreData = static_cast<PdhStatus>(0x800007D2u);
constexpr PdhStatus kPdhCstatusNoObject = static_cast<PdhStatus>(0xC0000BB8u);
constexpr PdhStatus kPdhInsufficientBuffer = static_cast<PdhStatus>(0xC0000BC2u);
constexpr PdhStatus kPdhInvalidArgument = static_cast<PdhStatus>(0xC0000BBDu);
constexpr PdhStatus kPdhNotImplemented = static_cast<PdhStatus>(0xC0000BD3u);

constexpr uint32_t kPerfDetailWizard = 400;
// PDH_MAX_COUNTER_NAME: the longest name of an object or counter, in characters.
constexpr uint32_t kPdhMaxCounterName = 1024;

// PdhLookupPerfNameByIndexA: the name, in the system's language, of the object or counter
// with this index in the English counter list. `nameBufferSize` gives the buffer's size in
// characters and receives the name's length with its terminating zero.
PdhStatus PdhLookupPerfNameByIndexA(const char* machineName, uint32_t nameIndex, char* nameBuffer,
                                    uint32_t* nameBufferSize);

// PdhEnumObjectsA. With refresh, PDH re-reads the machine's list of objects.
PdhStatus PdhEnumObjectsA(const char* dataSource, const char* machineName, char* objectList,
                          uint32_t* bufferLength, uint32_t detailLevel, bool refresh);

// PdhEnumObjectItemsA. The lists are zero-terminated strings ended by an empty string;
// lengths are in characters. With buffers too small (or null with length 0) the call
// answers kPdhMoreData and stores the lengths needed.
PdhStatus PdhEnumObjectItemsA(const char* dataSource, const char* machineName,
                              const char* objectName, char* counterList,
                              uint32_t* counterListLength, char* instanceList,
                              uint32_t* instanceListLength, uint32_t detailLevel, uint32_t flags);

}  // namespace kestrel::os

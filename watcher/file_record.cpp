/*
 * Stamps each new record with the current time; layout fields stay zero until GetData.
 */
#include "watcher/file_record.h"

#include <utility>

#include "platform/process.h"

namespace kestrel {

FileRecord::FileRecord() : changeTime(os::CurrentTime()) {}

FileRecord::FileRecord(std::string path) : path(std::move(path)), changeTime(os::CurrentTime()) {}

}  // namespace kestrel

// Closes a file handle on every way out of a scope, exceptions included.
#pragma once

#include "platform/files.h"

namespace kestrel {

class FileHandleCloser {
 public:
  explicit FileHandleCloser(os::Handle handle) : handle_(handle) {}
  ~FileHandleCloser() { os::CloseHandle(handle_); }
  FileHandleCloser(const FileHandleCloser&) = delete;
  FileHandleCloser& operator=(const FileHandleCloser&) = delete;

 private:
  os::Handle handle_;
};

}  // namespace kestrel

# Cross build for Windows (x86_64) with Debian's mingw-w64 compilers (posix thread model,
# which the test framework needs; the programs that ship use only the platform layer's
# threads and are built with the win32 model, by the toolchain named below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# KESTREL_WIN32_THREADS: the win32 thread model instead, whose run-time library imports
# nothing beyond Windows XP (the posix one's imports GetTickCount64); kestrel.exe is
# built that way.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTREL_WIN32_THREADS)
if(KESTREL_WIN32_THREADS)
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
else()
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
endif()
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The oldest Windows the programs are for, as its NT version: Windows XP x64 Edition.
set(KESTREL_WINDOWS_VERSION 5.2)
# The programs that ship are built by the toolchain beside this one.
set(KESTREL_SHIPPED_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-x86_64-shipped.cmake)

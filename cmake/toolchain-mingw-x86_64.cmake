# Cross build for Windows (x86_64) with Debian's mingw-w64 compilers (posix thread model,
# which the test framework needs; the programs that ship use only the platform layer's
# threads and are built with the win32 model, by the toolchain named below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The oldest Windows the programs are for, as its NT version: Windows XP x64 Edition.
set(KESTREL_WINDOWS_VERSION 5.2)
# The programs that ship are built by the toolchain beside this one.
set(KESTREL_SHIPPED_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-x86_64-shipped.cmake)

# Cross build for Windows (i686) with Debian's mingw-w64 compilers (posix thread model,
# which the test framework needs; the programs that ship use only the platform layer's
# threads and are built with the win32 model, by the toolchain named below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The oldest Windows the programs are for, as its NT version: Windows 2000 SP4 (and so XP).
set(KESTREL_WINDOWS_VERSION 5.0)
# The programs that ship are built by the toolchain beside this one.
set(KESTREL_SHIPPED_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686-shipped.cmake)

# The programs that ship, for Windows (x86_64): the win32 thread model, whose runtime
# libraries call only what the oldest target Windows has (the posix model's thread library
# imports GetTickCount64, which Windows has only from Vista on).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-x86_64.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)

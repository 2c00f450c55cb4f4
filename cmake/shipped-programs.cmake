# The Windows programs that ship (kestrel.exe, the smoke programs) must load on the oldest
# Windows the toolchain names (KESTREL_WINDOWS_VERSION). The test programs need the posix
# thread model, whose thread library imports functions from Vista on; so each Windows build
# also configures a second build, under shipped/, with the win32 thread model
# (KESTREL_SHIPPED_TOOLCHAIN) that makes the shipped programs into the same bin/. A program
# is marked with kestrel_shipped_program(target); scripts/check-imports reads what each
# one imports.
option(KESTREL_SHIPPED_BUILD "Build only what ships, for the oldest target Windows" OFF)

if(WIN32)
  if(NOT KESTREL_WINDOWS_VERSION MATCHES "^([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "the toolchain sets no KESTREL_WINDOWS_VERSION (MAJOR.MINOR)")
  endif()
  set(KESTREL_WINDOWS_MAJOR ${CMAKE_MATCH_1})
  set(KESTREL_WINDOWS_MINOR ${CMAKE_MATCH_2})
  # The headers declare only what that Windows has, in every Windows build.
  math(EXPR kestrel_winnt "${KESTREL_WINDOWS_MAJOR} * 256 + ${KESTREL_WINDOWS_MINOR}"
       OUTPUT_FORMAT HEXADECIMAL)
  add_compile_definitions(_WIN32_WINNT=${kestrel_winnt} WINVER=${kestrel_winnt})

  if(NOT KESTREL_SHIPPED_BUILD)
    if(NOT KESTREL_SHIPPED_TOOLCHAIN)
      message(FATAL_ERROR "the toolchain names no KESTREL_SHIPPED_TOOLCHAIN for the shipped build")
    endif()
    include(ExternalProject)
    ExternalProject_Add(shipped_programs
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      PREFIX ${CMAKE_BINARY_DIR}/shipped
      BINARY_DIR ${CMAKE_BINARY_DIR}/shipped/build
      CMAKE_GENERATOR ${CMAKE_GENERATOR}
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${KESTREL_SHIPPED_TOOLCHAIN}
                 -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                 -DKESTREL_SHIPPED_BUILD=ON
                 -DKESTREL_RUNTIME_DIR=${KESTREL_RUNTIME_DIR}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD ON)
  endif()
endif()

# Marks an executable as one that ships. In the shipped build it gets the PE header's OS
# and subsystem versions of the oldest target Windows; the test build leaves its own copy
# unbuilt, out of bin/.
function(kestrel_shipped_program target)
  if(NOT WIN32)
    return()
  endif()
  if(KESTREL_SHIPPED_BUILD)
    set(version ${KESTREL_WINDOWS_MAJOR},--minor-os-version,${KESTREL_WINDOWS_MINOR})
    set(subsystem ${KESTREL_WINDOWS_MAJOR},--minor-subsystem-version,${KESTREL_WINDOWS_MINOR})
    target_link_options(${target} PRIVATE "LINKER:--major-os-version,${version}"
                        "LINKER:--major-subsystem-version,${subsystem}")
  else()
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/not-shipped)
  endif()
endfunction()

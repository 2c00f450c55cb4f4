# kestrel_program_resources(target rcfile [DEPENDS files...])
#
# Gives `target` the program's resources from the resource script `rcfile`. In the
# Windows builds the compiled script is linked into the target (an executable). In the
# native build the same script is compiled to a .res file with windres and its bytes are
# embedded in the target as sim::CompiledResources(), which the simulated desktop reads
# dialogs, menus, strings and icons from. DEPENDS names the files the script pulls in
# (icons, headers) so a change rebuilds it.
set(KESTREL_EMBED_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/sim/desktop/embed_resources.cmake
    CACHE INTERNAL "writes a compiled resource file as C++")
find_program(KESTREL_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres)

function(kestrel_program_resources target rcfile)
  cmake_parse_arguments(R "" "" "DEPENDS" ${ARGN})
  get_filename_component(rc ${rcfile} ABSOLUTE)
  get_filename_component(rcdir ${rc} DIRECTORY)
  get_filename_component(rcname ${rc} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${rcname})
  if(WIN32)
    add_custom_command(
      OUTPUT ${out}.res.obj
      COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${rcdir} -I ${CMAKE_SOURCE_DIR} -i ${rc} -o ${out}.res.obj
      DEPENDS ${rc} ${R_DEPENDS}
      COMMENT "Compiling resources ${rcname}.rc")
    target_sources(${target} PRIVATE ${out}.res.obj)
    set_source_files_properties(${out}.res.obj PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  else()
    if(NOT KESTREL_WINDRES)
      message(FATAL_ERROR "windres (package binutils-mingw-w64-i686) is needed to compile ${rcfile}")
    endif()
    add_custom_command(
      OUTPUT ${out}.res.cpp
      COMMAND ${KESTREL_WINDRES} -O res -I ${rcdir} -I ${CMAKE_SOURCE_DIR} -i ${rc} -o ${out}.res
      COMMAND ${CMAKE_COMMAND} -DINPUT=${out}.res -DOUTPUT=${out}.res.cpp -P ${KESTREL_EMBED_RESOURCES_SCRIPT}
      DEPENDS ${rc} ${R_DEPENDS} ${KESTREL_EMBED_RESOURCES_SCRIPT}
      COMMENT "Compiling resources ${rcname}.rc for the simulated desktop")
    target_sources(${target} PRIVATE ${out}.res.cpp)
  endif()
endfunction()

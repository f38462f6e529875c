# Compiled resource scripts: a module's .rc script becomes a C++ source of data.
#
# suite_add_resources(TARGET <library> MODULE <NAME> SCRIPT <path/to/NAME.rc>
#                     [INCLUDES dir...])
# runs the resource compiler (tools/rc, target suite_rc) at build time and adds
# the generated source, which defines `const ResourceSet* ResourceSet_<NAME>()`,
# to the library. #include files are looked up beside the script, then in the
# INCLUDES folders, then at the top of the source tree. The compiler writes a
# dependency file naming the script, every file it #includes and every bitmap,
# cursor, icon and data file it reads, so a change to any of them recompiles.
# A relative SCRIPT is taken from the calling folder. Call it where the target
# is made (a room's room.cmake runs there), so the build knows the generated file.
function(suite_add_resources)
  cmake_parse_arguments(R "" "TARGET;MODULE;SCRIPT" "INCLUDES" ${ARGN})
  if(NOT R_TARGET OR NOT R_MODULE OR NOT R_SCRIPT)
    message(FATAL_ERROR "suite_add_resources needs TARGET, MODULE and SCRIPT")
  endif()
  if(NOT TARGET ${R_TARGET})
    message(FATAL_ERROR "suite_add_resources: no target ${R_TARGET}")
  endif()
  if(NOT R_MODULE MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "suite_add_resources: module ${R_MODULE} is not an identifier")
  endif()
  get_filename_component(script ${R_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(scriptdir ${script} DIRECTORY)
  set(outdir ${CMAKE_BINARY_DIR}/resources/${R_MODULE})
  set(out ${outdir}/${R_MODULE}_resources.cpp)
  set(dep ${outdir}/${R_MODULE}_resources.d)
  set(incs -I ${scriptdir})
  foreach(dir ${R_INCLUDES})
    get_filename_component(absdir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND incs -I ${absdir})
  endforeach()
  list(APPEND incs -I ${CMAKE_SOURCE_DIR})
  file(MAKE_DIRECTORY ${outdir})
  add_custom_command(
    OUTPUT ${out}
    COMMAND suite_rc --module ${R_MODULE} ${incs} --depfile ${dep} -o ${out} ${script}
    DEPENDS suite_rc ${script}
    DEPFILE ${dep}
    COMMENT "Compiling resources of ${R_MODULE}"
    VERBATIM)
  target_sources(${R_TARGET} PRIVATE ${out})
  # The generated source includes kernel/resource.h.
  target_include_directories(${R_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/platform)
endfunction()

# suite_link_later(<target> <library>...)
# Links the libraries into a target that is made later in the configure run
# (a room's test), once every folder has been read; nothing when the target
# never appears.
function(suite_link_later target)
  # Arguments of a deferred call are read when it runs, so the values go in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _suite_link_if_target [[${target}]] ${ARGN})")
endfunction()

function(_suite_link_if_target target)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE ${ARGN})
  endif()
endfunction()

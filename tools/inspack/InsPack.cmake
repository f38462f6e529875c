# Packing distribution files at build time.
#
# nxins_pack_file(<target> SOURCE <file> OUTPUT <packed> [NAME <8.3 name>] [STORED])
# makes a target (built by default) that packs the file whenever it changes.
# NAME is the installed file's name (the source's own name in upper case
# when not given); STORED keeps every block as it is. A relative SOURCE is
# taken from the calling folder, a relative OUTPUT from the calling build folder.
function(nxins_pack_file target)
  cmake_parse_arguments(P "STORED" "SOURCE;OUTPUT;NAME" "DEPENDS" ${ARGN})
  if(NOT P_SOURCE OR NOT P_OUTPUT)
    message(FATAL_ERROR "nxins_pack_file needs SOURCE and OUTPUT")
  endif()
  get_filename_component(src ${P_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(out ${P_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(outdir ${out} DIRECTORY)
  set(options "")
  if(P_STORED)
    list(APPEND options --stored)
  endif()
  if(P_NAME)
    list(APPEND options --name ${P_NAME})
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND suite_inspack ${options} -o ${out} ${src}
    DEPENDS suite_inspack ${src} ${P_DEPENDS}
    COMMENT "Packing ${P_SOURCE}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

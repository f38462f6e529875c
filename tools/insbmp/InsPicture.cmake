# Making the installer's picture files at build time.
#
# nxins_scramble_picture(<target> SOURCE <picture.bmp> OUTPUT <file.bmp>)
# makes a target (built by default) that runs the picture tool whenever the
# bitmap changes. A relative SOURCE is taken from the calling folder, a
# relative OUTPUT from the calling build folder.
function(nxins_scramble_picture target)
  cmake_parse_arguments(P "" "SOURCE;OUTPUT" "" ${ARGN})
  if(NOT P_SOURCE OR NOT P_OUTPUT)
    message(FATAL_ERROR "nxins_scramble_picture needs SOURCE and OUTPUT")
  endif()
  get_filename_component(src ${P_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(out ${P_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(outdir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND suite_insbmp --keys ${NXINS_PICTURE_KEY1} ${NXINS_PICTURE_KEY2} -o ${out} ${src}
    DEPENDS suite_insbmp ${src}
    COMMENT "Making installer picture ${P_SOURCE}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

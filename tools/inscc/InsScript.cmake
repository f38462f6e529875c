# Compiling install scripts at build time.
#
# nxins_compile_script(<target> SOURCE <script.txt> OUTPUT <file.inf>)
# makes a target (built by default) that runs the script compiler whenever the
# script changes. A relative SOURCE is taken from the calling folder, a
# relative OUTPUT from the calling build folder.
function(nxins_compile_script target)
  cmake_parse_arguments(S "" "SOURCE;OUTPUT" "" ${ARGN})
  if(NOT S_SOURCE OR NOT S_OUTPUT)
    message(FATAL_ERROR "nxins_compile_script needs SOURCE and OUTPUT")
  endif()
  get_filename_component(src ${S_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(out ${S_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(outdir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND suite_inscc --key ${NXINS_SCRAMBLE_KEY} -o ${out} ${src}
    DEPENDS suite_inscc ${src}
    COMMENT "Compiling install script ${S_SOURCE}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

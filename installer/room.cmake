# The installer shares the scrambling key of compiled scripts with the script
# compiler (tools/inscc), and its tests load scripts that the compiler built.
if(NOT DEFINED NXINS_SCRAMBLE_KEY)
  set(NXINS_SCRAMBLE_KEY "0x4E58" CACHE STRING "Word that compiled install scripts are scrambled with")
endif()
target_compile_definitions(${SUITE_ROOM} PUBLIC NXINS_SCRAMBLE_KEY=${NXINS_SCRAMBLE_KEY})
# So do the two keys of the picture files' first words with the picture tool (tools/insbmp).
if(NOT DEFINED NXINS_PICTURE_KEY1)
  set(NXINS_PICTURE_KEY1 "0x5A3C" CACHE STRING "Word that a picture file's first word is scrambled with")
  set(NXINS_PICTURE_KEY2 "0xC3A5" CACHE STRING "Word that a picture file's second word is scrambled with")
endif()
target_compile_definitions(${SUITE_ROOM} PUBLIC NXINS_PICTURE_KEY1=${NXINS_PICTURE_KEY1}
                                                NXINS_PICTURE_KEY2=${NXINS_PICTURE_KEY2})
# The three-dimensional controls are a room of their own, which the pages use.
target_link_libraries(${SUITE_ROOM} PUBLIC installer_controls)

# The strings and dialogs of the program.
if(COMMAND suite_add_resources)
  suite_add_resources(TARGET ${SUITE_ROOM} MODULE NXINS SCRIPT ${CMAKE_SOURCE_DIR}/resources/NXINS/NXINS.rc)
endif()

if(COMMAND nxins_compile_script)
  nxins_compile_script(installer_test_scripts
    SOURCE ${CMAKE_SOURCE_DIR}/installer/tests/data/sample.txt
    OUTPUT ${CMAKE_BINARY_DIR}/installer/tests/SAMPLE.INF)
  # The loader's test reads it: building the test builds the script.
  function(_nxins_test_needs_scripts)
    if(TARGET installer_script_format_test)
      add_dependencies(installer_script_format_test installer_test_scripts)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _nxins_test_needs_scripts)
endif()

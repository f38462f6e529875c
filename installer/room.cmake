# The installer shares the scrambling key of compiled scripts with the script
# compiler (tools/inscc), and its tests load scripts that the compiler built.
if(NOT DEFINED NXINS_SCRAMBLE_KEY)
  set(NXINS_SCRAMBLE_KEY "0x4E58" CACHE STRING "Word that compiled install scripts are scrambled with")
endif()
target_compile_definitions(${SUITE_ROOM} PUBLIC NXINS_SCRAMBLE_KEY=${NXINS_SCRAMBLE_KEY})

if(COMMAND nxins_compile_script)
  nxins_compile_script(installer_test_scripts
    SOURCE ${CMAKE_SOURCE_DIR}/installer/tests/data/sample.txt
    OUTPUT ${CMAKE_BINARY_DIR}/installer/tests/SAMPLE.INF)
endif()

# The demo installation disk, laid out at build time in build/nxins-demo:
# the installer's program file, the two compiled scripts and the scrambled
# pictures. Map it as the floppy drive to run it:
#   build/bin/nxins --drive A=build/nxins-demo
set(NXINS_DEMO_DISK ${CMAKE_BINARY_DIR}/nxins-demo CACHE INTERNAL "The demo installation disk")
file(MAKE_DIRECTORY ${NXINS_DEMO_DISK})
file(WRITE ${NXINS_DEMO_DISK}/NXINS.EXE "FOTREL SUITE MODULE NXINS\r\nThis file starts a module built into the suite.\r\n")
if(COMMAND nxins_compile_script AND COMMAND nxins_scramble_picture)
  nxins_compile_script(nxins_demo_install SOURCE ${CMAKE_CURRENT_LIST_DIR}/install.txt
                       OUTPUT ${NXINS_DEMO_DISK}/INSTALL.INF)
  nxins_compile_script(nxins_demo_chained SOURCE ${CMAKE_CURRENT_LIST_DIR}/chained.txt
                       OUTPUT ${NXINS_DEMO_DISK}/CHAINED.INF)
  foreach(picture logo welcome parts banner done)
    string(TOUPPER ${picture} _picture_name)
    nxins_scramble_picture(nxins_demo_${picture} SOURCE ${CMAKE_CURRENT_LIST_DIR}/${picture}.bmp
                           OUTPUT ${NXINS_DEMO_DISK}/${_picture_name}.BMP)
  endforeach()
endif()

# The demo runs through every page, from its disk, in the built program.
if(BUILD_TESTING)
  add_test(NAME installer.demo.runs_every_page
           COMMAND ${CMAKE_COMMAND} -DNXINS=$<TARGET_FILE:nxins> -DDISK=${NXINS_DEMO_DISK}
                   -DSCRIPT=${CMAKE_CURRENT_LIST_DIR}/demo.auto -DWORK=${CMAKE_BINARY_DIR}/installer/demo
                   -P ${CMAKE_CURRENT_LIST_DIR}/run_demo.cmake)
  set_tests_properties(installer.demo.runs_every_page PROPERTIES LABELS "installer.demo;quick" TIMEOUT 300)
endif()

# The suite's distribution disks, laid out at build time in build/disks/A1
# and build/disks/A2: the installer's program file, the compiled install
# script, its pictures, a plain README, and every program, library and data
# file of the suite packed by tools/inspack. Install from them with
#   build/bin/nxins --root ROOT --drive A=build/disks/A1 --drive A=build/disks/A2
set(NXINS_SUITE_DISKS ${CMAKE_BINARY_DIR}/disks CACHE INTERNAL "The suite's distribution disks")
set(_suite ${CMAKE_CURRENT_LIST_DIR})
set(_files ${CMAKE_BINARY_DIR}/installer/suite/files)
file(MAKE_DIRECTORY ${NXINS_SUITE_DISKS}/A1 ${NXINS_SUITE_DISKS}/A2 ${_files})

# Disk 1 starts the installer.
file(WRITE ${NXINS_SUITE_DISKS}/A1/NXINS.EXE "FOTREL SUITE MODULE NXINS\r\nThis file starts a module built into the suite.\r\n")
configure_file(${_suite}/readme.txt ${NXINS_SUITE_DISKS}/A1/README.TXT COPYONLY)

# The program files are the stubs that name the suite's built-in modules,
# each with the disk it lies on.
set(_modules
  1 FOTREL.EXE 1 FILMGRAB.EXE 1 FRHELP.DLL 1 NXSCAN.DRV 1 FRFIND.DLL 1 FGCONV.DLL 1 TIPSTR.DLL
  1 FRICI.EXE 1 FRTWAIN.EXE 1 FRGRAB.EXE
  2 TWAIN.DLL 2 TESTSRC.DS 2 NXUI.DLL 2 NMISC.DLL 2 NBROWSE.DLL 2 KBTRAP.DLL 2 MSACM.DLL
  2 VCAPDRV.DRV 2 ICDIB.DRV 2 ICRLE.DRV 2 ICYUV.DRV 2 ICDELT.DRV)
set(_packed_all "")
if(COMMAND nxins_pack_file)
  list(LENGTH _modules _n)
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET _modules ${_i} _disk)
    list(GET _modules ${_j} _file)
    string(REGEX REPLACE "\\..*$" "" _module ${_file})
    string(REGEX REPLACE ".$" "_" _packed ${_file})
    file(WRITE ${_files}/${_file} "FOTREL SUITE MODULE ${_module}\r\nThis file starts a module built into the suite.\r\n")
    nxins_pack_file(nxins_suite_${_module} SOURCE ${_files}/${_file} OUTPUT ${NXINS_SUITE_DISKS}/A${_disk}/${_packed})
  endforeach()
  # The editor's start-up logo, and the sample picture.
  nxins_pack_file(nxins_suite_logo SOURCE ${CMAKE_SOURCE_DIR}/resources/FOTREL/frqp.nbm NAME FRQP.NBM
                  OUTPUT ${NXINS_SUITE_DISKS}/A1/FRQP.NB_)
  nxins_pack_file(nxins_suite_sample SOURCE ${_suite}/sample.tif NAME SAMPLE.TIF
                  OUTPUT ${NXINS_SUITE_DISKS}/A2/SAMPLE.TI_)
endif()

if(COMMAND nxins_compile_script AND COMMAND nxins_scramble_picture)
  nxins_compile_script(nxins_suite_install SOURCE ${_suite}/install.txt OUTPUT ${NXINS_SUITE_DISKS}/A1/INSTALL.INF)
  # The pages' pictures are the demo's. Those shown after the disk change lie on both disks.
  foreach(_picture logo welcome parts done)
    string(TOUPPER ${_picture} _name)
    nxins_scramble_picture(nxins_suite_picture_${_picture} SOURCE ${CMAKE_SOURCE_DIR}/installer/demo/${_picture}.bmp
                           OUTPUT ${NXINS_SUITE_DISKS}/A1/${_name}.BMP)
  endforeach()
  foreach(_picture parts done)
    string(TOUPPER ${_picture} _name)
    nxins_scramble_picture(nxins_suite_picture_${_picture}_2 SOURCE ${CMAKE_SOURCE_DIR}/installer/demo/${_picture}.bmp
                           OUTPUT ${NXINS_SUITE_DISKS}/A2/${_name}.BMP)
  endforeach()
endif()

# The install test runs the built installer on the built disks.
target_link_libraries(${SUITE_ROOM} INTERFACE installer)
function(_nxins_suite_test_needs_disks)
  if(TARGET installer_suite_suite_install_test)
    target_compile_definitions(installer_suite_suite_install_test PRIVATE
      SUITE_NXINS_EXE="$<TARGET_FILE:nxins>" SUITE_DISKS="${NXINS_SUITE_DISKS}")
    add_dependencies(installer_suite_suite_install_test nxins nxins_suite_install)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _nxins_suite_test_needs_disks)

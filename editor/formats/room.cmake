# editor/formats: the code tables of the Modified Huffman decoder are
# resources, compiled into the room; the codec benchmark compares with libtiff.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE MHCODES SCRIPT ${CMAKE_SOURCE_DIR}/resources/MHCODES/MHCODES.rc)

if(SUITE_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SUITE_LIBTIFF IMPORTED_TARGET libtiff-4)
  if(SUITE_LIBTIFF_FOUND)
    suite_link_later(editor_formats_bench_codecs PkgConfig::SUITE_LIBTIFF)
  endif()
endif()

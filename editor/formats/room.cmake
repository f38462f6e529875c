# editor/formats: the code tables of the Modified Huffman decoder are
# resources, compiled into the room; the codec benchmark compares with libtiff.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE MHCODES SCRIPT ${CMAKE_SOURCE_DIR}/resources/MHCODES/MHCODES.rc)
# The EPS writer's and reader's PostScript templates: the editor's RCDATA
# 100-103 (FOTREL.rc includes the same script), compiled into the room as
# well so that the formats need nothing of the shell above them.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE EPSTEMPL SCRIPT ${CMAKE_SOURCE_DIR}/resources/FOTREL/eps.rc)

if(SUITE_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SUITE_LIBTIFF IMPORTED_TARGET libtiff-4)
  if(SUITE_LIBTIFF_FOUND)
    suite_link_later(editor_formats_bench_codecs PkgConfig::SUITE_LIBTIFF)
  endif()
endif()

# The format modules read documents, buffers and fixed palettes of the other editor rooms.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>)

# The TIFF read benchmark runs libtiff's TIFFReadScanline loop beside the
# reader; libtiff is linked into that benchmark only.
if(SUITE_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SUITE_LIBTIFF_READ IMPORTED_TARGET libtiff-4)
  if(SUITE_LIBTIFF_READ_FOUND)
    suite_link_later(editor_formats_bench_tiff_read PkgConfig::SUITE_LIBTIFF_READ)
  endif()
endif()

# The format benchmark reads and writes beside giflib and stb_image when
# `make bench` has installed them (it looks for their headers); without
# them it measures our side only.
if(SUITE_BENCH)
  find_library(SUITE_GIFLIB gif)
  if(SUITE_GIFLIB)
    suite_link_later(editor_formats_bench_formats ${SUITE_GIFLIB})
  endif()
endif()

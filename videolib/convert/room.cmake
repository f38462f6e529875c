# videolib/convert: FGCONV's effect names are a resource of the room; the
# reduction benchmark runs ImageMagick's quantiser (tests/magick_peer.cpp)
# beside it when MagickCore is installed. The benchmark target is made after
# this file runs, so the link is deferred to the end of the directory.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FGCONV SCRIPT ${CMAKE_SOURCE_DIR}/resources/FGCONV/FGCONV.rc)

function(videolib_convert_link_magick)
  if(TARGET videolib_convert_bench_convert)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(VIDEOLIB_MAGICK QUIET IMPORTED_TARGET MagickCore)
      if(VIDEOLIB_MAGICK_FOUND)
        target_sources(videolib_convert_bench_convert PRIVATE ${CMAKE_SOURCE_DIR}/videolib/convert/tests/magick_peer.cpp)
        target_link_libraries(videolib_convert_bench_convert PRIVATE PkgConfig::VIDEOLIB_MAGICK)
        target_compile_definitions(videolib_convert_bench_convert PRIVATE SUITE_HAVE_MAGICK=1)
      endif()
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL videolib_convert_link_magick)

# The client test loads TIPSTR beside FGCONV, as the video editor does.
suite_link_later(videolib_convert_client_test videolib_hints)

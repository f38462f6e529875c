# FILMGRAB's strings and dialogs are a resource of the room.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FILMGRAB SCRIPT ${CMAKE_SOURCE_DIR}/resources/FILMGRAB/FILMGRAB.rc)

# The AVI benchmark compares with FFmpeg's libavformat and libavcodec
# (tests/libav_peer.cpp) when their development files are installed. The
# benchmark target is made after this file runs, so the link is deferred.
function(capture_link_libav)
  if(TARGET capture_bench_avi)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(CAPTURE_LIBAV QUIET IMPORTED_TARGET libavformat libavcodec libavutil)
      if(CAPTURE_LIBAV_FOUND)
        target_sources(capture_bench_avi PRIVATE ${CMAKE_SOURCE_DIR}/capture/tests/libav_peer.cpp)
        target_link_libraries(capture_bench_avi PRIVATE PkgConfig::CAPTURE_LIBAV)
        target_compile_definitions(capture_bench_avi PRIVATE SUITE_HAVE_LIBAV=1)
      endif()
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL capture_link_libav)

# The save engine converts depths through FGCONV, which its tests register.
suite_link_later(capture_save_engine_test videolib_convert)
suite_link_later(capture_save_as_shell_test videolib_convert)
suite_link_later(capture_capture_engine_test videolib_convert)

# The Open dialog's test browses through NBROWSE, which the program loads by name.
function(capture_link_browse)
  if(TARGET capture_file_dialogs_test AND TARGET videolib_browse)
    target_link_libraries(capture_file_dialogs_test PRIVATE videolib_browse)
  endif()
endfunction()
cmake_language(DEFER CALL capture_link_browse)

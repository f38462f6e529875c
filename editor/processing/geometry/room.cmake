# Geometry reads buffers and documents, uses the conversions' error codes and
# the shell's progress meter, message boxes and dialogs.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_convert>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>)

# The session test runs the whole editor: FRHELP's hook library comes from a
# later layer.
suite_link_later(editor_processing_geometry_geometry_session_test plugins_help)

# The geometry benchmark runs the rotation and the resample next to
# OpenCV's warpAffine and resize and libvips' vips_resize; without both
# (`make bench` installs them) it is not built.
if(SUITE_BENCH)
  # Debian's imgproc package ships neither a CMake package nor a .pc file.
  find_path(SUITE_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(SUITE_OPENCV_CORE opencv_core)
  find_library(SUITE_OPENCV_IMGPROC opencv_imgproc)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(EDITOR_GEOMETRY_VIPS QUIET IMPORTED_TARGET GLOBAL vips)
  endif()
  if(SUITE_OPENCV_INCLUDE AND SUITE_OPENCV_CORE AND SUITE_OPENCV_IMGPROC AND EDITOR_GEOMETRY_VIPS_FOUND)
    suite_link_later(editor_processing_geometry_bench_geometry ${SUITE_OPENCV_IMGPROC} ${SUITE_OPENCV_CORE}
                     PkgConfig::EDITOR_GEOMETRY_VIPS)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _editor_geometry_bench_includes [[${SUITE_OPENCV_INCLUDE}]])")
  else()
    list(APPEND SUITE_BENCH_SKIP bench_geometry)
  endif()
endif()
function(_editor_geometry_bench_includes include)
  if(TARGET editor_processing_geometry_bench_geometry)
    target_include_directories(editor_processing_geometry_bench_geometry SYSTEM PRIVATE ${include})
  endif()
endfunction()

# The pixel loops of the rotation and the resampling are plain loops for the
# compiler to widen; the build's default level leaves them scalar.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/resize.cpp ${CMAKE_CURRENT_LIST_DIR}/rotate.cpp
             APPEND PROPERTY COMPILE_OPTIONS -O3)

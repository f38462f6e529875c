# The filters read and write the store's rows, install results in the
# documents, take the paint colours of the tools room and run the shell's
# dialogs, boxes and progress meter (the shell routes the filter group here).
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:editor_edit>)

# The command tests run the shell's frame, which needs FRHELP from a later layer.
suite_link_later(editor_processing_filters_filter_commands_test plugins_help)

# The filter benchmark compares with OpenCV's filter2D and libvips' conv
# when they are installed (`make bench` installs them). The benchmark target
# is made after this file runs, so the links wait for the directory's end.
function(editor_filters_link_peers)
  if(TARGET editor_processing_filters_bench_filters)
    # Debian's imgproc package ships neither a CMake package nor a .pc file.
    find_path(SUITE_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
    find_library(SUITE_OPENCV_CORE opencv_core)
    find_library(SUITE_OPENCV_IMGPROC opencv_imgproc)
    if(SUITE_OPENCV_INCLUDE AND SUITE_OPENCV_CORE AND SUITE_OPENCV_IMGPROC)
      target_link_libraries(editor_processing_filters_bench_filters PRIVATE ${SUITE_OPENCV_IMGPROC} ${SUITE_OPENCV_CORE})
      target_include_directories(editor_processing_filters_bench_filters PRIVATE ${SUITE_OPENCV_INCLUDE})
      target_compile_definitions(editor_processing_filters_bench_filters PRIVATE SUITE_HAVE_OPENCV=1)
    endif()
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(EDITOR_FILTERS_VIPS QUIET IMPORTED_TARGET vips)
      if(EDITOR_FILTERS_VIPS_FOUND)
        target_link_libraries(editor_processing_filters_bench_filters PRIVATE PkgConfig::EDITOR_FILTERS_VIPS)
        target_compile_definitions(editor_processing_filters_bench_filters PRIVATE SUITE_HAVE_VIPS=1)
      endif()
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL editor_filters_link_peers)

# The row kernels are written as plain loops for the compiler to widen; the
# default optimisation level of the build leaves loops that need a run-time
# overlap test scalar, so this file asks for the full level.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/filter_kernels.cpp APPEND PROPERTY COMPILE_OPTIONS -O3)

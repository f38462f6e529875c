# The selection stands on the documents and the store, and beside the
# display room and the tools (zoom, scroll, the tool state and the view's
# client points); what it needs of the shell comes through its port.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>)

# The wand's benchmark fills beside OpenCV's floodFill; without OpenCV's
# image processing library (`make bench` installs it) it is not built.
if(SUITE_BENCH)
  find_path(SUITE_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(SUITE_OPENCV_CORE opencv_core)
  find_library(SUITE_OPENCV_IMGPROC opencv_imgproc)
  if(SUITE_OPENCV_INCLUDE AND SUITE_OPENCV_CORE AND SUITE_OPENCV_IMGPROC)
    suite_link_later(editor_selection_bench_magic_wand ${SUITE_OPENCV_IMGPROC} ${SUITE_OPENCV_CORE})
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _suite_opencv_bench [[${SUITE_OPENCV_INCLUDE}]])")
  else()
    list(APPEND SUITE_BENCH_SKIP bench_magic_wand)
  endif()
endif()
function(_suite_opencv_bench include)
  if(TARGET editor_selection_bench_magic_wand)
    target_include_directories(editor_selection_bench_magic_wand SYSTEM PRIVATE ${include})
  endif()
endfunction()

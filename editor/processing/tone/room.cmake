# The tone commands read the store's rows and the documents' records, views
# and undo, paint through the display room's palettes, snap the paint
# colours of the tools room, and run the shell's dialogs, boxes and progress
# meter (the shell routes the Image menu's tone group here).
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:editor_edit>)

# The command tests run the shell's frame, which needs FRHELP from a later layer.
suite_link_later(editor_processing_tone_tone_commands_test plugins_help)

# The tone benchmark compares with OpenCV's LUT and calcHist when OpenCV is
# installed (`make bench` installs it); the link waits for the directory's end.
function(editor_tone_link_peers)
  if(TARGET editor_processing_tone_bench_tone)
    # Debian's imgproc package ships neither a CMake package nor a .pc file.
    find_path(SUITE_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
    find_library(SUITE_OPENCV_CORE opencv_core)
    find_library(SUITE_OPENCV_IMGPROC opencv_imgproc)
    if(SUITE_OPENCV_INCLUDE AND SUITE_OPENCV_CORE AND SUITE_OPENCV_IMGPROC)
      target_link_libraries(editor_processing_tone_bench_tone PRIVATE ${SUITE_OPENCV_IMGPROC} ${SUITE_OPENCV_CORE})
      target_include_directories(editor_processing_tone_bench_tone PRIVATE ${SUITE_OPENCV_INCLUDE})
      target_compile_definitions(editor_processing_tone_bench_tone PRIVATE SUITE_HAVE_OPENCV=1)
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL editor_tone_link_peers)

# The core uses the fixed palettes of the display room and the colour models
# of the processing room.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_formats>
                                           $<TARGET_NAME_IF_EXISTS:editor_helper>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing>)

# The compositor benchmark compares with pixman when it is installed. The
# benchmark target is made after this file runs, so the link is deferred to
# the end of the directory.
function(editor_core_link_pixman)
  if(TARGET editor_core_bench_compositor)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(EDITOR_CORE_PIXMAN QUIET IMPORTED_TARGET pixman-1)
      if(EDITOR_CORE_PIXMAN_FOUND)
        target_link_libraries(editor_core_bench_compositor PRIVATE PkgConfig::EDITOR_CORE_PIXMAN)
        target_compile_definitions(editor_core_bench_compositor PRIVATE SUITE_HAVE_PIXMAN=1)
      endif()
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL editor_core_link_pixman)

# The editor's resources: strings, menus, accelerators, dialogs, bitmaps,
# cursors and the icon.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FOTREL SCRIPT ${CMAKE_SOURCE_DIR}/resources/FOTREL/FOTREL.rc)

# The start-up tests run the whole editor: FRHELP's hook library comes from a
# later layer.
suite_link_later(editor_core_startup_test plugins_help)
# The frame's tests also run the whole editor.
suite_link_later(editor_core_frame_test plugins_help)
# So do the palette and repaint tests.
suite_link_later(editor_core_palette_paint_test plugins_help)

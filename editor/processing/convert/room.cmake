# The conversions read documents and buffers, use the colour room's fixed
# palettes, dither tables and octree, the geometry's resampling kernel, and
# the shell's progress meter, message boxes, dialogs and document windows
# (the shell's router calls the Convert commands back).
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_geometry>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>)

# The command tests run the frame of the shell, which needs FRHELP from a later layer.
suite_link_later(editor_processing_convert_convert_commands_test plugins_help)

# The conversion benchmark measures the octree next to MagickCore's
# QuantizeImage; without MagickCore (`make bench` installs it) it is not built.
if(SUITE_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SUITE_MAGICKCORE QUIET IMPORTED_TARGET MagickCore)
  if(SUITE_MAGICKCORE_FOUND)
    suite_link_later(editor_processing_convert_bench_convert PkgConfig::SUITE_MAGICKCORE)
  else()
    list(APPEND SUITE_BENCH_SKIP bench_convert)
  endif()
endif()

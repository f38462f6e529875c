# The core uses the store, the documents, the display room, the formats, the
# helper link and the colour models of the processing room.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_formats>
                                           $<TARGET_NAME_IF_EXISTS:editor_helper>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing>)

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

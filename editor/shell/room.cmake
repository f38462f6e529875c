# The shell stands on the store, the documents, the display room, the tools,
# the selection model, the edit commands, the formats and the colour models
# of the processing room; the file commands, the settings, the helper link
# and the Convert commands sit beside it (each calls the others).
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_formats>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_convert>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_geometry>
                                           $<TARGET_NAME_IF_EXISTS:editor_files>
                                           $<TARGET_NAME_IF_EXISTS:editor_edit>
                                           $<TARGET_NAME_IF_EXISTS:editor_settings>
                                           $<TARGET_NAME_IF_EXISTS:editor_helper>
                                           $<TARGET_NAME_IF_EXISTS:editor_print>)

# The editor's resources: strings, menus, accelerators, dialogs, bitmaps,
# cursors and the icon.
suite_add_resources(TARGET ${SUITE_ROOM} MODULE FOTREL SCRIPT ${CMAKE_SOURCE_DIR}/resources/FOTREL/FOTREL.rc)

# The start-up tests run the whole editor: FRHELP's hook library comes from a
# later layer.
suite_link_later(editor_shell_startup_test plugins_help)
# The frame's tests also run the whole editor.
suite_link_later(editor_shell_frame_test plugins_help)
# So do the palette and repaint tests.
suite_link_later(editor_shell_palette_paint_test plugins_help)
# So does the scripted session of the views and tools.
suite_link_later(editor_shell_view_session_test plugins_help)
suite_link_later(editor_shell_color_panel_session_test plugins_help)
# And the painting session.
suite_link_later(editor_shell_paint_session_test plugins_help)
# The filter, tone and colour-table groups of the router and the frame's post-processing
# reach the processing rooms beside the shell.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_processing_filters>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_tone>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_ctable>)
# Manual stitching's menu bar and keys reach the stitching room.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_processing_stitch>)

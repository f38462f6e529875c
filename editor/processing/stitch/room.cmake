# Stitching reads buffers and documents, uses the geometry room's unit layer
# and floating-selection merge, the edit room's background fill and view
# refit, the selection outline, the tool box's place, and the shell's dialogs, windows and menus.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_edit>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_geometry>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>)

# The session test runs the whole editor: FRHELP's hook library comes from a
# later layer.
suite_link_later(editor_processing_stitch_stitch_session_test plugins_help)

# The colour-table dialog reads documents and their palettes, gives the
# document its new palette through the tone room, runs the Color Selector of
# the tools room and the edit room's file-name dialog, and replaces files as
# the file commands do.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_edit>
                                           $<TARGET_NAME_IF_EXISTS:editor_files>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_tone>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>)

# The session test runs the whole editor: FRHELP's hook library comes from a
# later layer.
suite_link_later(editor_processing_ctable_ctable_session_test plugins_help)

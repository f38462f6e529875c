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

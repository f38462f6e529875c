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

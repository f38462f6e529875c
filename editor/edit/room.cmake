# The edit commands stand on the documents, the selection and the tools'
# paint colours, and beside the shell (boxes, progress, document windows)
# and the settings (PreserveImage).
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_formats>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:editor_settings>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_geometry>)

# The scripted session runs the whole editor: FRHELP's hook library comes
# from a later layer.
suite_link_later(editor_edit_edit_session_test plugins_help)

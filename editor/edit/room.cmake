# The edit commands stand on the documents, the selection and the tools'
# paint colours and the display room's palettes, and beside the shell
# (boxes, progress, document windows), the file commands (Open and Save As
# for the clipboard image) and the settings (PreserveImage); Crop merges
# through the working image of the conversion room.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_formats>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:editor_settings>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_convert>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_geometry>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_stitch>)

# The scripted session runs the whole editor: FRHELP's hook library comes
# from a later layer.
suite_link_later(editor_edit_edit_session_test plugins_help)
suite_link_later(editor_edit_selection_session_test plugins_help)

# The helper link uses the store's buffers, the documents and the display's
# palettes, and sits beside the shell (whose state and windows it uses and
# whose frame calls it), the file commands and the settings.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_tone>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_geometry>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:editor_files>
                                           $<TARGET_NAME_IF_EXISTS:editor_settings>)

# The file commands read and write documents through the formats, open
# their windows through the shell, record recent files in the settings and
# hand JPEG files to the helper link.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_formats>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:editor_edit>
                                           $<TARGET_NAME_IF_EXISTS:editor_settings>
                                           $<TARGET_NAME_IF_EXISTS:editor_helper>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_geometry>)

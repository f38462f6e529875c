# Geometry reads buffers and documents, uses the conversions' error codes and
# the shell's progress meter, message boxes and dialogs.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_convert>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>)

# The session test runs the whole editor: FRHELP's hook library comes from a
# later layer.
suite_link_later(editor_processing_geometry_geometry_session_test plugins_help)

# The helper link uses the store's buffers, the documents, the core's shell
# state, and the display's palettes.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_core>)

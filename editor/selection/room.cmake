# The selection stands on the documents and the store, and beside the
# display room and the tools (zoom, scroll, the tool state and the view's
# client points); what it needs of the shell comes through its port.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>)

# The renderers read the store's rows and the documents' views and records;
# the shell above connects the documents to the fixed palettes here.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>)

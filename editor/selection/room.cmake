# The selection model reads the documents' records and the store's masks.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>)

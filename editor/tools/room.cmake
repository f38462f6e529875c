# The tools read the store's rows and the documents' records and views,
# draw through the display room's port to the shell (the display room calls
# back: the zoom and hand tools, scrolling and full screen are its own) and
# test hits against the selection.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>)

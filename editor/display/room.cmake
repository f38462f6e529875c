# The fixed palettes and dither tables come from the colour room.
# The renderers read the store's rows and the documents' views and records;
# the shell above connects the documents to the fixed palettes here.
# Scrolling, zoom and full screen place the tool box and hand the canvas's
# messages to the tools (which call back into the zoom and hand tools), and
# map image points through the selection model.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_selection>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>)

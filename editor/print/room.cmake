# Printing uses the store's buffers, the documents, the colour room's dither
# matrix and separation tables, the conversion room's print resampling, and sits beside the shell
# (whose state, dialogs and messages it uses and whose router and start-up
# call it).
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_colour>
                                           $<TARGET_NAME_IF_EXISTS:editor_processing_convert>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:platform_print>)

# The settings fill the shell state and the display options, show their
# boxes and dialogs through the shell, open command files' images through
# the file commands, set the helpers' current directory, and keep the tools'
# paint colours and tool-box place.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>
                                           $<TARGET_NAME_IF_EXISTS:editor_document>
                                           $<TARGET_NAME_IF_EXISTS:editor_display>
                                           $<TARGET_NAME_IF_EXISTS:editor_tools>
                                           $<TARGET_NAME_IF_EXISTS:editor_shell>
                                           $<TARGET_NAME_IF_EXISTS:editor_files>
                                           $<TARGET_NAME_IF_EXISTS:editor_helper>)

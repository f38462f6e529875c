# The helper link uses the core's documents, buffers and shell state, and the
# display's palettes.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_core> $<TARGET_NAME_IF_EXISTS:editor_display>)

# The colour room stands on nothing but the platform, save the store, whose
# buffers the colour panel's fields fill.
target_link_libraries(${SUITE_ROOM} PUBLIC $<TARGET_NAME_IF_EXISTS:editor_store>)
